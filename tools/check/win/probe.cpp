// The controller probe: opening the controller through libusb before any DLL is loaded.
#include "probe.h"

#include <windows.h>

#include "chuni_io_host.h"
#include "paths.h"
#include "qpc_clock.h"
#include "simulated_controller.h"
#include "lib/controller_ids.h"
#include "lib/usb_error_text.h"
#include "platform/usb_api.h"
#include "platform/usb_probe_api.h"
#include "platform/win32/system_error.h"
#include "platform/win32/usb_module.h"

namespace check {
namespace {

// The controller as the library opens it.
using slidebridge::controller_configuration;
using slidebridge::controller_interface;
using slidebridge::controller_product_id;
using slidebridge::controller_vendor_id;
using slidebridge::input_endpoint;
// One byte more than any length the tool names: a longer report comes in
// pieces (WinUSB reads partially), and a full first piece says so.
constexpr int read_buffer_length = longest_report_told + 1;
constexpr unsigned read_timeout_ms = 100;
constexpr int reports_wanted = 3;
constexpr int reads_at_most = 10;

// The probe's libusb calls: the device list's and the library's own.
struct probe_api {
    slidebridge::usb_probe_api list;
    slidebridge::usb_api device;
};

std::string version_of(HMODULE module) {
    decltype(slidebridge::usb_probe_api::get_version) get_version = nullptr;
    std::string missing;
    slidebridge::platform::resolve_entry_point(module, "libusb_get_version", get_version, missing);
    const slidebridge::usb_version* version = get_version ? get_version() : nullptr;
    if (version == nullptr) return {};
    return std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
           std::to_string(version->micro) + "." + std::to_string(version->nano) + (version->rc ? version->rc : "");
}

// Sorts a failed open, configuration or claim into what the player can do.
probe_facts::outcome_t open_outcome(int code) {
    if (code == slidebridge::usb_error_not_supported || code == slidebridge::usb_error_not_found)
        return probe_facts::wrong_driver;
    if (code == slidebridge::usb_error_busy || code == slidebridge::usb_error_access) return probe_facts::held;
    return probe_facts::open_failed;
}

// Reads reports from the claimed controller into `probe`.
void read_reports(const probe_api& usb, libusb_device_handle* handle, probe_facts& probe) {
    const long long start = host::qpc_now();
    int last_error = 0;
    for (int read = 0; read < reads_at_most && probe.reports < reports_wanted; ++read) {
        unsigned char report[read_buffer_length];
        int transferred = 0;
        int result = usb.device.interrupt_transfer(handle, input_endpoint, report, read_buffer_length, &transferred,
                                            read_timeout_ms);
        if (result == 0 && transferred > 0) {
            if (probe.reports++ == 0) probe.report_length = transferred;
        } else if (result != 0 && result != slidebridge::usb_error_timeout) {
            last_error = result;
        }
    }
    probe.waited_s = host::seconds_since(start);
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
    long count = usb.list.get_device_list(context, &list);
    if (count < 0) {
        probe.outcome = probe_facts::usb_failed;
        probe.call = "libusb_get_device_list";
        probe.code = static_cast<int>(count);
        return;
    }
    probe.devices = static_cast<int>(count);
    libusb_device* controller = nullptr;
    for (long index = 0; index < count; ++index) {
        slidebridge::usb_device_descriptor descriptor{};
        if (usb.list.get_device_descriptor(list[index], &descriptor) != 0) continue;
        if (descriptor.idVendor != controller_vendor_id || descriptor.idProduct != controller_product_id) continue;
        if (probe.controllers++ == 0) controller = list[index];
    }
    libusb_device_handle* handle = nullptr;
    int result = controller ? usb.list.open(controller, &handle) : 0;
    usb.list.free_device_list(list, 1);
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
    result = usb.device.set_configuration(handle, controller_configuration);
    if (result != 0) {
        probe.call = "libusb_set_configuration";
    } else {
        result = usb.device.claim_interface(handle, controller_interface);
        if (result != 0) probe.call = "libusb_claim_interface";
    }
    if (result != 0) {
        probe.outcome = open_outcome(result);
        probe.code = result;
        usb.device.close(handle);
        return;
    }
    read_reports(usb, handle, probe);
    usb.device.release_interface(handle, controller_interface);
    usb.device.close(handle);
}

// A loaded libusb-1.0.dll with its entry points and a started context.
struct loaded_libusb {
    HMODULE module = nullptr;
    probe_api usb{};
    libusb_context* context = nullptr;
};

// Kept between the probes of the wait for a controller: libusb's own start
// (the DLL, its registry reads, its context) then comes once, not every
// second.
loaded_libusb kept;

void unload(loaded_libusb& loaded) {
    if (loaded.module == nullptr) return;
    if (loaded.context != nullptr) loaded.usb.list.exit(loaded.context);
    FreeLibrary(loaded.module);
    loaded = loaded_libusb{};
}

void resolve_probe_api(HMODULE module, probe_api& usb, std::string& missing) {
    using slidebridge::platform::resolve_entry_point;
    resolve_entry_point(module, "libusb_init", usb.list.init, missing);
    resolve_entry_point(module, "libusb_exit", usb.list.exit, missing);
    resolve_entry_point(module, "libusb_get_device_list", usb.list.get_device_list, missing);
    resolve_entry_point(module, "libusb_free_device_list", usb.list.free_device_list, missing);
    resolve_entry_point(module, "libusb_get_device_descriptor", usb.list.get_device_descriptor, missing);
    resolve_entry_point(module, "libusb_open", usb.list.open, missing);
    resolve_entry_point(module, "libusb_close", usb.device.close, missing);
    resolve_entry_point(module, "libusb_set_configuration", usb.device.set_configuration, missing);
    resolve_entry_point(module, "libusb_claim_interface", usb.device.claim_interface, missing);
    resolve_entry_point(module, "libusb_release_interface", usb.device.release_interface, missing);
    resolve_entry_point(module, "libusb_interrupt_transfer", usb.device.interrupt_transfer, missing);
}

// The DLL's name and version into `probe`, and libusb started; false, with
// what failed in `probe` and nothing left loaded, when it cannot be.
bool load_libusb(const std::wstring& folder, probe_facts& probe, loaded_libusb& loaded) {
    probe.libusb_path = utf8(folder) + "libusb-1.0.dll";
    loaded.module = slidebridge::platform::load_usb_module(folder);
    if (loaded.module == nullptr) {
        probe.load_code = GetLastError();
        probe.load_error = utf8_from_ansi(slidebridge::platform::system_error_text(probe.load_code));
        probe.outcome = probe_facts::no_libusb;
        return false;
    }
    probe.libusb_path = utf8(host::module_path(loaded.module));
    probe.libusb_version = version_of(loaded.module);
    probe.simulated = GetProcAddress(loaded.module, simulator_export) != nullptr;
    std::string missing;
    resolve_probe_api(loaded.module, loaded.usb, missing);
    if (!missing.empty()) {
        probe.load_error = "no entry point " + missing;
        probe.outcome = probe_facts::bad_libusb;
        unload(loaded);
        return false;
    }
    int result = loaded.usb.list.init(&loaded.context);
    if (result != 0) {
        probe.outcome = probe_facts::usb_not_started;
        probe.call = "libusb_init";
        probe.code = result;
        loaded.context = nullptr;
        unload(loaded);
        return false;
    }
    return true;
}

}  // namespace

probe_facts probe_controller(const std::wstring& folder) {
    probe_facts probe;
    loaded_libusb loaded;
    if (!load_libusb(folder, probe, loaded)) return probe;
    probe_devices(loaded.usb, loaded.context, probe);
    // Unloaded again, so that the libusb-1.0.dll loaded later is the one
    // the x86 DLL chose, which the screen names.
    unload(loaded);
    return probe;
}

probe_facts probe_while_waiting(const std::wstring& folder) {
    probe_facts probe;
    if (kept.module == nullptr) {
        if (!load_libusb(folder, probe, kept)) return probe;
    } else {
        probe.libusb_path = utf8(host::module_path(kept.module));
        probe.libusb_version = version_of(kept.module);
        probe.simulated = GetProcAddress(kept.module, simulator_export) != nullptr;
    }
    probe_devices(kept.usb, kept.context, probe);
    return probe;
}

void end_waiting_probes() { unload(kept); }

std::string libusb_version(const std::wstring& folder) {
    HMODULE module = slidebridge::platform::load_usb_module(folder);
    std::string version = module ? version_of(module) : std::string();
    if (module != nullptr) FreeLibrary(module);
    return version;
}

}  // namespace check
