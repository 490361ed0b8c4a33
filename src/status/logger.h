#pragma once
// The process-wide diagnostic log. Off unless the environment or a caller switches it on;
// when on, every logged event becomes one line "[0x<thread id>]<parts>" appended to a file
// and flushed by the logging thread itself, so a crash of the host loses nothing.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <fstream>
#include <locale>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

class Logger {
public:
    // Reads "GORVANE_GSWM_DEBUG_PATH", "GORVANE_GSWM_DEBUG_MAX" and
    // "GORVANE_GSWM_DEBUG_VERBOSE"; opens no file and starts no thread.
    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Opens the log file and starts the writer thread. True only when it did both now.
    // Throws std::invalid_argument("Could not open file <path>") when the file cannot be opened.
    bool start();
    // Ends the writer thread; the file stays open until the logger is destroyed.
    void stop();
    bool isRunning() const { return mIsRunning.load(); }

    // Folder and file name of a file not yet opened; an empty name selects one built from
    // the local date and time.
    void setLogPath(const std::string& path, const std::string& logFileName);
    std::string getLogPath() const;
    bool isLogPathDefined() const;

    void setEnabled(bool enable) { mIsEnabled.store(enable); }
    bool isEnabled() const { return mIsEnabled.load(); }
    // Switching verbose on switches logging on too; switching it off leaves logging as it is.
    void setVerbose(bool verbose) {
        if (verbose) mIsEnabled.store(true);
        mIsVerbose.store(verbose);
    }
    bool isVerbose() const { return mIsVerbose.load(); }
    bool isAsynchronous() const { return mIsAsynchronous.load(); }
    void setAsynchronous(bool async) { mIsAsynchronous.store(async); }

    void setLineCount(std::int32_t count) { mLineCount.store(count); }
    // Takes one line from the budget; false once it is used up (or was never set).
    bool stillHasLines();

    template <typename... Pieces>
    void log(const Pieces&... parts);

private:
    void run();
    void enqueue(std::wstring&& line);
    // Waits up to 100 ms for queued lines and takes them all, joined by line breaks.
    std::wstring popMessage(std::unique_lock<std::mutex>& lock);
    // Writes one finished line (and the line end) as UTF-8; caller holds mMutex.
    void writeLocked(const std::wstring& line);
    static void appendLinePrefix(std::wostringstream& ss);

    std::deque<std::wstring> mMessages;
    // Narrow stream fed with UTF-8: a wide stream in the "C" locale fails on the first
    // non-ASCII character and then silently drops every later line.
    std::ofstream mFileStream;
    std::thread mThread;
    mutable std::mutex mMutex;
    std::condition_variable mCv;
    std::string mPath;
    std::string mLogFileName;
    std::atomic<std::int32_t> mLineCount{-1};
    std::atomic<bool> mIsEnabled{false};
    std::atomic<bool> mIsRunning{false};
    std::atomic<bool> mIsVerbose{false};
    std::atomic<bool> mIsAsynchronous{false};
};

// The process-wide logger, created on first use and destroyed at process exit.
Logger& getLogger();

// "[YYYY-MM-DD HH:MM:SS] " in local time.
std::string makeTimeStamp();

// File name used when none is configured, e.g. "2026_3_7_9-5_log.csv" (no leading zeros).
std::string makeLogFileName(const std::tm& localTime);

// Value of "GORVANE_GSWM_DEBUG_MAX": leading blanks and a sign are accepted and reading stops
// at the first non-digit ("25abc" is 25); out-of-range values are clamped to the 32-bit range;
// a text with no digits at all (or none given) is -1, the unconfigured budget. Never throws.
std::int32_t parseLineBudget(const char* text);

namespace logger_detail {
// A narrow text is UTF-8, as everywhere in the library; bytes that are not become U+FFFD.
void appendUtf8(std::wostringstream& ss, std::string_view utf8);
}  // namespace logger_detail

// Appends one part of a log line. Narrow texts are decoded from UTF-8; everything else (wide
// texts, numbers, complex numbers, booleans as 0/1) uses the stream's own formatting, in the
// classic locale (see Logger::log).
template <typename T>
void appendWss(std::wostringstream& ss, const T& part) {
    using D = std::decay_t<T>;
    if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>) {
        // A literal or a buffer: stop at its first NUL, never past its end.
        const std::string_view all(part, std::extent_v<T>);
        logger_detail::appendUtf8(ss, all.substr(0, all.find('\0')));
    } else if constexpr (std::is_same_v<D, char*> || std::is_same_v<D, const char*>) {
        if (part) logger_detail::appendUtf8(ss, std::string_view(part));
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        logger_detail::appendUtf8(ss, part);
    } else if constexpr (std::is_same_v<D, char>) {
        logger_detail::appendUtf8(ss, std::string_view(&part, 1));
    } else if constexpr (!std::is_array_v<T> &&
                         (std::is_same_v<D, wchar_t*> || std::is_same_v<D, const wchar_t*>)) {
        if (part) ss << part;  // a null text would put the stream in a failed state
    } else {
        ss << part;
    }
}

template <typename... Pieces>
void Logger::log(const Pieces&... parts) {
    start();  // the first line opens the file; a failure to open propagates to the caller
    std::wostringstream ss;
    // Numbers read the same whatever locale the host made global.
    ss.imbue(std::locale::classic());
    appendLinePrefix(ss);
    (appendWss(ss, parts), ...);
    enqueue(std::move(ss).str());
}

// One time-stamped line when logging is on; nothing is built otherwise.
template <typename... Pieces>
void Log(const Pieces&... parts) {
    Logger& logger = getLogger();
    if (logger.isEnabled()) logger.log(makeTimeStamp(), parts...);
}

// The same, for the step-by-step trace gated by the verbose switch.
template <typename... Pieces>
void LogVerbose(const Pieces&... parts) {
    Logger& logger = getLogger();
    if (logger.isVerbose()) logger.log(makeTimeStamp(), parts...);
}
