// Verification report: placeholder until the report writer exists. It writes nothing and says
// so, so a caller never mistakes it for a written report.
#include "gm.h"
#include "gswm.h"

GSTAT GM::export_verify_data(const GSWM& gswm) {
    GSTAT s("Writing the verification report is not supported yet: " + gswm.get_filepath() +
            ".log");
    s.set_success(false);
    return s;
}
