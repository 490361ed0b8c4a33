// placeholder, replaced by the plug-in frame
extern "C" __attribute__((visibility("default"))) int Release(void*) { return 0; }
