#include "logger.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <stdexcept>

#include "native_path.h"
#include "text.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
#include <pthread.h>

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Narrow paths are UTF-8 here; on Windows the folder variable is therefore read in UTF-16 rather
// than through the active code page.
std::string environmentPath(const char* name) {
#ifdef _WIN32
    std::wstring wname(name, name + std::strlen(name));
    const wchar_t* v = _wgetenv(wname.c_str());
    if (!v) return {};
    const std::wstring w(v);
    return narrowPath(std::filesystem::path(w));
#else
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
#endif
}

std::uint64_t currentThreadId() {
#ifdef _WIN32
    return static_cast<std::uint64_t>(GetCurrentThreadId());
#else
    // pthread_t is an integer on Linux and a pointer elsewhere; copy its bits either way.
    const pthread_t self = pthread_self();
    std::uint64_t id = 0;
    std::memcpy(&id, &self, sizeof(self) < sizeof(id) ? sizeof(self) : sizeof(id));
    return id;
#endif
}

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    return tm;
}

}  // namespace

namespace logger_detail {
void appendUtf8(std::wostringstream& ss, std::string_view utf8) { ss << text::utf8ToWide(utf8); }
}  // namespace logger_detail

std::int32_t parseLineBudget(const char* text) {
    if (!text) return -1;
    const int savedErrno = errno;  // the host may be watching errno
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    errno = savedErrno;
    if (end == text) return -1;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

std::string makeTimeStamp() {
    const std::tm tm = localNow();
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &tm);
    return "[" + std::string(buf, n) + "] ";
}

std::string makeLogFileName(const std::tm& t) {
    return std::to_string(t.tm_year + 1900) + "_" + std::to_string(t.tm_mon + 1) + "_" +
           std::to_string(t.tm_mday) + "_" + std::to_string(t.tm_hour) + "-" +
           std::to_string(t.tm_min) + "_log.csv";
}

Logger& getLogger() {
    static Logger instance;
    return instance;
}

Logger::Logger() {
    auto value = [](const char* name) -> const char* {
        const char* v = std::getenv(name);
        return (v && *v) ? v : nullptr;
    };
    const std::string path = environmentPath("GORVANE_GSWM_DEBUG_PATH");
    const char* max = value("GORVANE_GSWM_DEBUG_MAX");
    const char* verbose = value("GORVANE_GSWM_DEBUG_VERBOSE");
    mPath = path;
    if (max) mLineCount.store(parseLineBudget(max));
    if (verbose) mIsVerbose.store(true);
    mIsEnabled.store(!path.empty() || max || verbose);
}

Logger::~Logger() { stop(); }

bool Logger::start() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mIsEnabled.load() || mFileStream.is_open()) return false;

    const std::string name = mLogFileName.empty() ? makeLogFileName(localNow()) : mLogFileName;
    const std::string path = mPath + kSeparator + name;
    mFileStream.open(nativePath(path), std::ios::out | std::ios::app | std::ios::binary);
    if (!mFileStream.is_open()) throw std::invalid_argument("Could not open file " + path);
    mFileStream.clear();

    mIsRunning.store(true);
    try {
        mThread = std::thread(&Logger::run, this);
    } catch (const std::exception&) {
        mIsRunning.store(false);
        mFileStream.close();
        return false;
    }
    return true;
}

void Logger::stop() {
    std::thread writer;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mIsRunning.load()) return;
        mIsRunning.store(false);
        writer = std::move(mThread);
    }
    mCv.notify_one();
#ifdef _WIN32
    // In a DLL the process-wide logger is destroyed at process exit under the loader lock, after
    // Windows has ended every other thread: a join there can wait for ever. Wait, bounded, for
    // the thread to end, then let it go.
    if (writer.joinable()) {
        const HANDLE handle = pthread_gethandle(writer.native_handle());
        if (handle) WaitForSingleObject(handle, 2000);
        writer.detach();
    }
#else
    if (writer.joinable()) writer.join();
#endif
}

void Logger::setLogPath(const std::string& path, const std::string& logFileName) {
    std::lock_guard<std::mutex> lock(mMutex);
    mPath = path;
    mLogFileName = logFileName;
}

// Under the lock: another thread may be setting the path at the same time.
std::string Logger::getLogPath() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPath;
}

bool Logger::isLogPathDefined() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return !mPath.empty();
}

bool Logger::stillHasLines() {
    // Saturates instead of wrapping, so an unconfigured budget never turns positive.
    std::int32_t current = mLineCount.load();
    while (current > INT32_MIN) {
        if (mLineCount.compare_exchange_weak(current, current - 1)) return current > 0;
    }
    return false;
}

void Logger::appendLinePrefix(std::wostringstream& ss) {
    ss << L"[0x" << std::hex << std::nouppercase << std::setw(16) << std::setfill(L'0')
       << currentThreadId() << L"]" << std::dec << std::setfill(L' ');
}

void Logger::writeLocked(const std::wstring& line) {
    if (!mFileStream.is_open()) return;  // logging off or the file failed to open: dropped
    // A failed write (a full disk) must not silence every later line.
    if (!mFileStream.good()) mFileStream.clear();
    // The file is binary; on Windows every line break is written as CR LF, as a text-mode file
    // there would, whatever the run-time library's own mode.
    std::string bytes = text::wideToUtf8(line);
    bytes.push_back('\n');
#ifdef _WIN32
    std::string crlf;
    crlf.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    bytes.swap(crlf);
#endif
    mFileStream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Logger::enqueue(std::wstring&& line) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Queue only while the writer runs; otherwise nobody would ever take the line.
    if (mIsAsynchronous.load() && mIsRunning.load()) {
        mMessages.push_back(std::move(line));
        mCv.notify_one();
        return;
    }
    // Lines still waiting from the queued mode go first, so every thread's lines keep their order.
    for (const auto& queued : mMessages) writeLocked(queued);
    mMessages.clear();
    writeLocked(line);
    if (mFileStream.is_open()) mFileStream.flush();
}

std::wstring Logger::popMessage(std::unique_lock<std::mutex>& lock) {
    mCv.wait_for(lock, std::chrono::milliseconds(100),
                 [this] { return !mIsRunning.load() || !mMessages.empty(); });
    std::wstring batch;
    for (std::size_t i = 0; i < mMessages.size(); ++i) {
        if (i) batch += L'\n';
        batch += mMessages[i];
    }
    mMessages.clear();
    return batch;
}

void Logger::run() {
    // The batch is written before the lock is let go, so no caller's line can overtake it.
    std::unique_lock<std::mutex> lock(mMutex);
    while (mIsRunning.load()) {
        const std::wstring batch = popMessage(lock);
        if (!batch.empty()) writeLocked(batch);
    }
    // Lines queued just before the stop are written rather than lost.
    const std::wstring rest = popMessage(lock);
    if (!rest.empty()) writeLocked(rest);
    if (mFileStream.is_open()) mFileStream.flush();
}
