// The device-side test harness: child-process scenarios, the host's callback record and log capture.
#include "device_harness.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <sstream>

#include "process_threads.h"
#include "test_folders.h"

namespace device_test {

// ---- The library --------------------------------------------------------

host::chuni_io load_device_side(int variant, const wchar_t* log_filter, const std::wstring& folder) {
    // Has to come before the load, because the DLL takes its filter when it attaches. A null
    // filter removes the variable, so a value inherited from the parent process does not count.
    SetEnvironmentVariableW(L"SLIDEBRIDGE_LOG", log_filter);
    std::wstring path = (folder.empty() ? host::program_folder() : folder) +
                        slidebridge::dll_file_name(variant, slidebridge::word_size::x86);
    std::string error;
    host::chuni_io io = host::load_chuni_io(path, error);
    // The failure is not fatal: the caller still gets io and must check its module before using
    // it.
    EXPECT_NE(io.module, nullptr) << error;
    return io;
}

// ---- Log records --------------------------------------------------------

namespace {
// Kept until the process ends: every record of the scenario lands there.
std::unique_ptr<test_support::record_capture> capture;
}

void capture_log_records(const std::wstring& folder) {
    // Destroys the old capture before the new one is built. Plain assignment would build the new
    // one first and run the old destructor afterwards.
    capture.reset();
    capture = std::make_unique<test_support::record_capture>(folder + L"\\records.txt");
    // ASSERT leaves only this function; fresh_folder() goes on and returns its folder even when
    // this fails.
    ASSERT_TRUE(capture->is_open()) << "os error " << GetLastError();
}

std::vector<std::string> log_records() {
    std::vector<std::string> records;
    if (!capture) return records;
    // Whole lines only: the last one may still be being written.
    std::string text = capture->all();
    // Cuts after the last line end: "a\nb\npar" keeps "a\nb\n", and text without a line end
    // becomes empty.
    const std::size_t end = text.rfind('\n');
    text.resize(end == std::string::npos ? 0 : end + 1);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) records.push_back(line);
    return records;
}

std::size_t count_records(const std::string& line) {
    auto records = log_records();
    return static_cast<std::size_t>(std::count(records.begin(), records.end(), line));
}

std::size_t count_records_starting(const std::string& prefix) {
    auto records = log_records();
    return static_cast<std::size_t>(
        std::count_if(records.begin(), records.end(), [&](const std::string& r) { return r.rfind(prefix, 0) == 0; }));
}

std::string records_text() {
    std::string text = "records:\n";
    for (const std::string& record : log_records()) text.append("  ").append(record).append("\n");
    return text;
}

// ---- The host's slider callback -----------------------------------------

namespace {

// The slider callback writes this while the test reads it from its own thread, so every access to
// a field takes the lock. Once set, reached_qpc keeps its value until set_target() clears it.
struct frame_record {
    std::mutex lock;
    std::uint64_t count = 0;
    cells last{};
    bool has_target = false;
    cells target{};
    long long reached_qpc = 0;  // 0 until a callback matched the target
};

// Indexed by the N of recorder<N> and by the `which` of the functions below, which must be 0 to 2.
frame_record frames[3];

}  // namespace

template <int N>
void recorder(const std::uint8_t* pressures) {
    // Taken before the lock, so that waiting for a reader does not make the callback look later
    // than it was.
    long long now = qpc_now();
    frame_record& record = frames[N];
    std::lock_guard guard(record.lock);
    ++record.count;
    // The callback must be given at least 32 bytes. They are copied, so the pointer is not needed
    // after the call.
    std::copy(pressures, pressures + 32, record.last.begin());
    if (record.has_target && record.reached_qpc == 0 && record.last == record.target) record.reached_qpc = now;
}

// The template body is visible only here, so each recorder must be instantiated here. A fourth
// would also need its extern line in the header and a larger frames array.
template void recorder<0>(const std::uint8_t*);
template void recorder<1>(const std::uint8_t*);
template void recorder<2>(const std::uint8_t*);

std::uint64_t callback_count(int which) {
    std::lock_guard guard(frames[which].lock);
    return frames[which].count;
}

cells last_cells(int which) {
    std::lock_guard guard(frames[which].lock);
    return frames[which].last;
}

void set_target(int which, const cells& target) {
    std::lock_guard guard(frames[which].lock);
    frames[which].has_target = true;
    frames[which].target = target;
    // Cells already in `last` are not compared: a target equal to them counts as reached only at
    // the next callback that brings them.
    frames[which].reached_qpc = 0;
}

bool target_reached(int which, long long* qpc) {
    std::lock_guard guard(frames[which].lock);
    // Writes 0 through qpc while the target has not been reached.
    if (qpc) *qpc = frames[which].reached_qpc;
    return frames[which].reached_qpc != 0;
}

// ---- Waiting, time, threads ----------------------------------------------

bool wait_for(const std::function<bool()>& condition, DWORD timeout_ms) {
    ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        if (condition()) return true;
        // One last look after the deadline: if this thread was kept off the processor during the
        // sleep, a condition that came true meanwhile still counts. The condition is therefore
        // checked even with a timeout of 0.
        if (GetTickCount64() > deadline) return condition();
        Sleep(1);
    }
}

std::vector<DWORD> thread_ids() {
    std::vector<DWORD> ids = host::process_thread_ids();
    // The calling thread itself is always running, so an empty list can only mean that the listing
    // failed.
    if (ids.empty()) ADD_FAILURE() << "CreateToolhelp32Snapshot failed, os error " << GetLastError();
    return ids;
}

std::vector<DWORD> threads_since(const std::vector<DWORD>& before) {
    std::vector<DWORD> now = thread_ids();
    std::vector<DWORD> added;
    // set_difference needs both lists in ascending order, so `before` should come from
    // thread_ids(). Threads that have ended since are not reported.
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
    return added;
}

std::string describe_threads(const std::vector<DWORD>& ids) {
    using query_thread_fn = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    auto query = reinterpret_cast<query_thread_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    constexpr int thread_start_address = 9;
    std::string text;
    for (DWORD id : ids) {
        text += "thread " + std::to_string(id);
        HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
        void* start = nullptr;
        HMODULE module = nullptr;
        // Stays "?" when a step fails, for instance because the thread has already ended and
        // cannot be opened.
        char name[MAX_PATH] = "?";
        // A status of 0 is success. The unchanged-refcount flag finds the module without taking a
        // reference, so nothing has to be freed and the module can still unload.
        if (thread && query && query(thread, thread_start_address, &start, sizeof start, nullptr) == 0 &&
            GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCSTR>(start), &module))
            GetModuleFileNameA(module, name, MAX_PATH);
        if (thread) CloseHandle(thread);
        text.append(" started in ").append(name).append("\n");
    }
    return text;
}

namespace {
using lock_loader_fn = LONG(NTAPI*)(ULONG flags, ULONG* state, ULONG_PTR* cookie);
using unlock_loader_fn = LONG(NTAPI*)(ULONG flags, ULONG_PTR cookie);

template <typename Function>
Function ntdll_entry(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}
}  // namespace

loader_lock_hold::loader_lock_hold() {
    auto lock = ntdll_entry<lock_loader_fn>("LdrLockLoaderLock");
    ULONG state = 0;
    // With flags 0 the call waits until the lock is free. held_ stays false if the entry point is
    // missing or the call fails, so a test should check held() before relying on the lock.
    held_ = lock && lock(0, &state, &cookie_) == 0;
}

loader_lock_hold::~loader_lock_hold() {
    // The loader lock belongs to a thread, so the object must be destroyed on the thread that
    // built it. The cookie from the constructor is needed to release it.
    if (held_) ntdll_entry<unlock_loader_fn>("LdrUnlockLoaderLock")(0, cookie_);
}

namespace {
double seconds(FILETIME time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    // A FILETIME counts 100-nanosecond units, ten million to the second: 5,000,000 becomes 0.5.
    return static_cast<double>(value.QuadPart) / 1e7;
}
}  // namespace

double process_cpu_seconds() {
    FILETIME created, ended, kernel, user;
    // -1 marks a failed query, since real CPU times are not negative. The creation and exit times
    // are unused, but the call requires room for them.
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return -1;
    return seconds(kernel) + seconds(user);
}

double thread_cpu_seconds(HANDLE thread) {
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(thread, &created, &ended, &kernel, &user)) return -1;
    return seconds(kernel) + seconds(user);
}

// ---- Imports ---------------------------------------------------------------

void* replace_import(HMODULE module, const char* name, void* replacement) {
    // A module handle is the address the module is loaded at, and the header offsets are relative
    // to it. Only this module's calls through its import table are redirected; other modules, and
    // addresses obtained with GetProcAddress, keep the original. Calling again with the returned
    // pointer undoes the change, as the slot is found by name.
    auto* base = reinterpret_cast<std::uint8_t*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); entry->Name;
         ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), "kernel32.dll") != 0) continue;
        // Two parallel arrays: the first still holds the names, the second was filled with
        // function addresses by the loader. They must advance together, or the wrong slot is
        // replaced.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal has no name record, so its value must not be followed as an
            // offset.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<const char*>(by_name->Name), name) != 0) continue;
            DWORD protection = 0;
            // The slot may lie in a read-only page, where a plain write would crash.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
            void* original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            // Restores the old protection. The last argument only receives the previous value, but
            // the call fails without it.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return original;
        }
    }
    return nullptr;
}

// ---- Files -----------------------------------------------------------------

bool write_file(const std::wstring& path, const void* data, std::size_t size) {
    // CREATE_NEW refuses an existing file, so nothing is overwritten and a second call with the
    // same path returns false.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
    // A short write counts as failure too; the partly written file stays in place.
    return ok && written == size;
}

// ---- Fixture ----------------------------------------------------------------

std::wstring variant_scenario::fresh_folder(const wchar_t* name) {
    std::wstring full = std::wstring(name) + L"-v" + std::to_wstring(variant());
    // gtest gives each thread that first uses a scoped trace a watcher
    // thread; start the main thread's now, before a test counts threads.
    { SCOPED_TRACE("start gtest's watcher thread"); }
    // The folder must exist before the capture opens its file in it. It is also kept in `temp`,
    // for tests that need the path later.
    temp = test_support::use_fresh_temp_folder(full.c_str());
    capture_log_records(temp);
    return temp;
}

}  // namespace device_test
