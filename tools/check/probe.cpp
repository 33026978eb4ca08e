/*
 * Loads libusb-1.0.dll from a folder and goes as far towards the controller's reports as it can:
 * entry points, init, device list, open, configuration, claim, then a few interrupt reads. One
 * probe_facts travels through these steps and keeps the result. A step that fails sets the outcome
 * and returns, so each later step may rely on the earlier ones. What was acquired is given back in
 * reverse order, the context last. Separate functions read the version texts of libusb, of a file
 * and of Windows.
 */
#include "probe.h"

#include <windows.h>

#include <vector>

#include "lib/usb.h"
#include "platform/win32/system_error.h"
#include "platform/win32/usb_module.h"

// Stays incomplete: the probe only hands pointers to it back to libusb.
struct libusb_device;

namespace check {
namespace {

constexpr std::uint16_t controller_vendor = 0x1CCF;
constexpr std::uint16_t controller_product = 0x2333;
// Bit 7 (0x80) marks the direction device to host, so this is IN endpoint 4.
constexpr unsigned char input_endpoint = 0x84;
constexpr int read_buffer_length = 64;  // longer than any report: a report never comes in pieces
constexpr unsigned read_timeout_ms = 100;
constexpr int reports_wanted = 3;
// Bounds the wait for a silent controller: 10 reads of 100 ms, about one second.
constexpr int reads_at_most = 10;

// libusb's own layouts (libusb.h).
struct usb_device_descriptor {
    // libusb writes this struct through a pointer, so order and widths must stay as they are: 18
    // bytes without padding, idVendor at offset 8.
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint16_t bcdUSB;
    std::uint8_t bDeviceClass;
    std::uint8_t bDeviceSubClass;
    std::uint8_t bDeviceProtocol;
    std::uint8_t bMaxPacketSize0;
    std::uint16_t idVendor;
    std::uint16_t idProduct;
    std::uint16_t bcdDevice;
    std::uint8_t iManufacturer;
    std::uint8_t iProduct;
    std::uint8_t iSerialNumber;
    std::uint8_t bNumConfigurations;
};

// Read in place through the pointer that libusb_get_version returns, so its fields must keep
// libusb's order and widths.
struct usb_version {
    std::uint16_t major, minor, micro, nano;
    const char* rc;
    const char* describe;
};

// The libusb entry points the probe uses, beyond the library's.
struct probe_api {
    // USB_CALL has to match the DLL's calling convention; on x86 a mismatch would upset the stack.
    // probe_controller fills the whole table before it calls through it.
    int(USB_CALL* init)(libusb_context** context);
    void(USB_CALL* exit)(libusb_context* context);
    long(USB_CALL* get_device_list)(libusb_context* context, libusb_device*** list);
    void(USB_CALL* free_device_list)(libusb_device** list, int unref_devices);
    int(USB_CALL* get_device_descriptor)(libusb_device* device, usb_device_descriptor* descriptor);
    int(USB_CALL* open)(libusb_device* device, libusb_device_handle** handle);
    void(USB_CALL* close)(libusb_device_handle* handle);
    int(USB_CALL* set_configuration)(libusb_device_handle* handle, int configuration);
    int(USB_CALL* claim_interface)(libusb_device_handle* handle, int interface_number);
    int(USB_CALL* release_interface)(libusb_device_handle* handle, int interface_number);
    int(USB_CALL* interrupt_transfer)(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                      int length, int* transferred, unsigned int timeout_ms);
};

std::string narrow(const std::wstring& text) {
    // WideCharToMultiByte fails for a length of 0, so empty text is answered here.
    if (text.empty()) return {};
    // The first call only measures. With an explicit source length no terminator is counted, so
    // the result is exactly the UTF-8 bytes: one "é" gives 2.
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string module_path(HMODULE module) {
    wchar_t path[MAX_PATH];
    // The length excludes the terminator and is 0 on failure, which makes the path empty.
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return narrow(std::wstring(path, length));
}

std::string version_of(HMODULE module) {
    using get_version_fn = const usb_version*(USB_CALL*)();
    get_version_fn get_version = nullptr;
    // Kept apart from the list in probe_controller: a DLL without libusb_get_version gives an
    // empty version, and the probe goes on.
    std::string missing;
    slidebridge::platform::resolve_usb_entry(module, "libusb_get_version", get_version, missing);
    const usb_version* version = get_version ? get_version() : nullptr;
    if (version == nullptr) return {};
    return std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
           std::to_string(version->micro) + "." + std::to_string(version->nano) + (version->rc ? version->rc : "");
}

// Sorts a failed open, configuration or claim into what the player can do.
probe_facts::outcome_t open_outcome(int code) {
    // Shared by open, set_configuration and claim. On Windows libusb gives these codes when the
    // device's driver is not one it can work through.
    if (code == slidebridge::usb_error_not_supported || code == slidebridge::usb_error_not_found)
        return probe_facts::wrong_driver;
    if (code == slidebridge::usb_error_busy || code == slidebridge::usb_error_access) return probe_facts::held;
    return probe_facts::open_failed;
}

// Reads reports from the claimed controller into `probe`.
void read_reports(const probe_api& usb, libusb_device_handle* handle, probe_facts& probe) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    int last_error = 0;
    // Relies on probe.reports starting at 0. Timeouts, errors and empty transfers use up a read
    // too, so the loop ends even when no report comes.
    for (int read = 0; read < reads_at_most && probe.reports < reports_wanted; ++read) {
        unsigned char report[read_buffer_length];
        int transferred = 0;
        int result = usb.interrupt_transfer(handle, input_endpoint, report, read_buffer_length, &transferred,
                                            read_timeout_ms);
        // A successful transfer of 0 bytes counts as neither a report nor an error.
        if (result == 0 && transferred > 0) {
            // Only the first report sets the length; later ones just raise the count.
            if (probe.reports++ == 0) probe.report_length = transferred;
        } else if (result != 0 && result != slidebridge::usb_error_timeout) {
            // Does not end the loop, since a later read may still succeed; the latest error is the
            // one kept.
            last_error = result;
        }
    }
    QueryPerformanceCounter(&end);
    probe.waited_s = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    // One report outweighs any errors: 1 report and 9 failed reads still give usable. Timeouts
    // alone leave last_error at 0 and end as silent.
    if (probe.reports > 0) {
        probe.outcome = probe_facts::usable;
    } else if (last_error != 0) {
        probe.outcome = probe_facts::read_failed;
        probe.call = "libusb_interrupt_transfer";
        probe.code = last_error;
    } else {
        probe.outcome = probe_facts::silent;
    }
}

// Opens the first device with the controller's ids, as libusb_open_device_with_vid_pid
// does for the library, and reads from it.
void probe_devices(const probe_api& usb, libusb_context* context, probe_facts& probe) {
    libusb_device** list = nullptr;
    long count = usb.get_device_list(context, &list);
    // A negative count is a libusb error code, and there is no list to free.
    if (count < 0) {
        probe.outcome = probe_facts::usb_failed;
        probe.call = "libusb_get_device_list";
        probe.code = static_cast<int>(count);
        return;
    }
    probe.devices = static_cast<int>(count);
    libusb_device* controller = nullptr;
    for (long index = 0; index < count; ++index) {
        usb_device_descriptor descriptor{};
        // A device whose descriptor cannot be read is passed over, so it does not end the search.
        if (usb.get_device_descriptor(list[index], &descriptor) != 0) continue;
        if (descriptor.idVendor != controller_vendor || descriptor.idProduct != controller_product) continue;
        // Counts every match but keeps the first, so controllers can exceed 1 while a single
        // device is opened.
        if (probe.controllers++ == 0) controller = list[index];
    }
    libusb_device_handle* handle = nullptr;
    // Must come before the list is freed: the open handle holds its own reference to the device.
    // Without a controller the 0 means nothing, so the null check below comes before result is
    // used.
    int result = controller ? usb.open(controller, &handle) : 0;
    // The 1 also drops the list's references to the devices. From here on controller is only
    // compared with null, not passed to libusb.
    usb.free_device_list(list, 1);
    if (controller == nullptr) {
        probe.outcome = probe_facts::none;
        return;
    }
    if (result != 0) {
        probe.outcome = open_outcome(result);
        probe.call = "libusb_open";
        probe.code = result;
        return;
    }
    // libusb wants the configuration set before an interface is claimed. If this fails the claim
    // is skipped, and call names the step that failed.
    result = usb.set_configuration(handle, 1);
    if (result != 0) {
        probe.call = "libusb_set_configuration";
    } else {
        result = usb.claim_interface(handle, 0);
        if (result != 0) probe.call = "libusb_claim_interface";
    }
    if (result != 0) {
        probe.outcome = open_outcome(result);
        probe.code = result;
        // No interface is claimed on this path, so closing the handle is all there is to undo.
        usb.close(handle);
        return;
    }
    read_reports(usb, handle, probe);
    // The interface is released while the handle is still open.
    usb.release_interface(handle, 0);
    usb.close(handle);
}

}  // namespace

// The folder must end with a separator, because the file name is appended directly.
probe_facts probe_controller(const std::wstring& folder) {
    probe_facts probe;
    probe.libusb_path = narrow(folder) + "libusb-1.0.dll";
    HMODULE module = slidebridge::platform::load_usb_module(folder);
    if (module == nullptr) {
        // Taken at once, before another Windows call can overwrite it; the text is made from the
        // saved code.
        probe.load_code = GetLastError();
        probe.load_error = slidebridge::platform::system_error_text(probe.load_code);
        probe.outcome = probe_facts::no_libusb;
        return probe;
    }
    // Replaces the expected path with that of the module really loaded.
    probe.libusb_path = module_path(module);
    probe.libusb_version = version_of(module);

    probe_api usb{};
    std::string missing;
    using slidebridge::platform::resolve_usb_entry;
    resolve_usb_entry(module, "libusb_init", usb.init, missing);
    resolve_usb_entry(module, "libusb_exit", usb.exit, missing);
    resolve_usb_entry(module, "libusb_get_device_list", usb.get_device_list, missing);
    resolve_usb_entry(module, "libusb_free_device_list", usb.free_device_list, missing);
    resolve_usb_entry(module, "libusb_get_device_descriptor", usb.get_device_descriptor, missing);
    resolve_usb_entry(module, "libusb_open", usb.open, missing);
    resolve_usb_entry(module, "libusb_close", usb.close, missing);
    resolve_usb_entry(module, "libusb_set_configuration", usb.set_configuration, missing);
    resolve_usb_entry(module, "libusb_claim_interface", usb.claim_interface, missing);
    resolve_usb_entry(module, "libusb_release_interface", usb.release_interface, missing);
    resolve_usb_entry(module, "libusb_interrupt_transfer", usb.interrupt_transfer, missing);
    // One unresolved name is enough to stop before init, so no null pointer in the table is
    // called.
    if (!missing.empty()) {
        probe.load_error = "no entry point " + missing;
        probe.outcome = probe_facts::bad_libusb;
        return probe;
    }

    libusb_context* context = nullptr;
    int result = usb.init(&context);
    // A failed init leaves no context, so exit is not called.
    if (result != 0) {
        probe.outcome = probe_facts::usb_failed;
        probe.call = "libusb_init";
        probe.code = result;
        return probe;
    }
    probe_devices(usb, context, probe);
    // probe_devices has closed its handle and freed its list on each of its paths, as libusb
    // requires before the context goes.
    usb.exit(context);
    return probe;
}

// Needs no libusb_init and touches no device; empty when the DLL does not load or tells no
// version.
std::string libusb_version(const std::wstring& folder) {
    HMODULE module = slidebridge::platform::load_usb_module(folder);
    return module ? version_of(module) : std::string();
}

// Prefers the ProductVersion string, which can hold text such as a build suffix, and falls back to
// the four numbers of the fixed block. The queried pointers point into data, so the text is copied
// out before it goes.
std::string file_version(const std::wstring& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return "no version resource";
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return "no version resource";

    struct translation {
        WORD language, code_page;
    };
    translation* translations = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                       &length) &&
        length >= sizeof(translation)) {
        wchar_t key[64];
        // Uses the first translation only. Language 0x0409 with code page 0x04b0 gives the block
        // name 040904b0; the padding to four digits matters.
        wsprintfW(key, L"\\StringFileInfo\\%04x%04x\\ProductVersion", translations[0].language,
                  translations[0].code_page);
        wchar_t* text = nullptr;
        // For a string the length is in characters with the terminator, so 1 means empty text and
        // falls through to the fixed block.
        if (VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&text), &length) && length > 1)
            return narrow(std::wstring(text, wcsnlen(text, length)));
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && length >= sizeof *fixed)
        return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
               "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
               std::to_string(LOWORD(fixed->dwFileVersionLS));
    return "no version resource";
}

std::string windows_version() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    using rtl_get_version_fn = LONG(WINAPI*)(OSVERSIONINFOW*);
    using wine_get_version_fn = const char*(CDECL*)();
    // RtlGetVersion tells the real version, where GetVersionEx depends on the program's manifest.
    auto rtl_get_version =
        reinterpret_cast<rtl_get_version_fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    // Only Wine's ntdll exports this name, so a non-null pointer also tells that this is Wine.
    auto wine_get_version =
        reinterpret_cast<wine_get_version_fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    std::string text = "Windows";
    OSVERSIONINFOW info{};
    // The size must be set before the call, which uses it to tell which form of the struct it was
    // given.
    info.dwOSVersionInfoSize = sizeof info;
    if (rtl_get_version && rtl_get_version(&info) == 0)
        text += " " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + " build " +
                std::to_string(info.dwBuildNumber);
    BOOL wow64 = FALSE;
    // True only for a 32-bit process on 64-bit Windows; a 64-bit build of this code would add
    // nothing here.
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) text += ", 64-bit";
    if (wine_get_version) text += std::string(" (Wine ") + wine_get_version() + ")";
    return text;
}

}  // namespace check
