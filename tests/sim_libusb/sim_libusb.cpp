// The simulated controller's libusb face: the libusb 1.0 entry points the
// library and the check tool use, over the device list and the handles.
// Built with the other sim_*.cpp files as a test-only 32-bit libusb-1.0.dll;
// the behaviour is described in sim_control.h.
#include <cstring>
#include <type_traits>

#include "sim_state.h"

using slidebridge::usb_device_descriptor;
using slidebridge::usb_version;
using namespace sim;

namespace {

// This has static storage, so the pointer that libusb_get_version hands out stays valid while the
// DLL is loaded.
constexpr usb_version version{1, 0, 26, 11724, "", "https://libusb.info"};

// One context serves the whole process. libusb_init hands out its address, and the functions that
// take a context ignore the argument.
libusb_context the_context;

// ---- Devices -----------------------------------------------------------------

// The slots of the listed devices, in list order; returns how many.
int list_devices_locked(int* slots) {
    // Plugged in by the test from another process: it creates the file.
    if (!state.attached && !defaults.attach_file.empty() &&
        GetFileAttributesA(defaults.attach_file.c_str()) != INVALID_FILE_ATTRIBUTES)
        state.attached = true;
    // The caller's array needs SIM_DEVICE_MAX + 1 places, for a full device table plus the
    // controller. Since the controller comes last, an added device with the same ids is found
    // before it.
    int count = 0;
    for (int i = 0; i < state.device_count; ++i) slots[count++] = i;
    if (state.attached) slots[count++] = controller_slot;
    return count;
}

void device_ids_locked(int slot, std::uint16_t& vendor, std::uint16_t& product) {
    // The controller has no entry in state.devices, so its slot must be told apart before the
    // array is indexed. Other slots are not range checked here.
    if (slot == controller_slot) {
        vendor = controller_vendor;
        product = controller_product;
    } else {
        vendor = state.devices[slot].vendor;
        product = state.devices[slot].product;
    }
}

// libusb_open of a listed device: 0 with a new handle, or the device's code.
int open_device_locked(int slot, libusb_device_handle*& handle) {
    // Clearing the handle first means that the failure returns below leave the caller with null.
    handle = nullptr;
    int result = success;
    if (slot == controller_slot) {
        // Device pointers outlive the list they came from, so the controller may have been
        // unplugged since it was listed. The slot test below covers an added device that is no
        // longer in the table in the same way.
        result = state.attached ? state.open_result : error_no_device;
    } else if (slot < 0 || slot >= state.device_count) {
        result = error_no_device;
    } else {
        result = state.devices[slot].open_result;
    }
    if (result != success) return result;
    // A handle is taken only once the device's own result is success, so a refused open does not
    // use one up. Running out of handles is counted as misuse.
    handle = allocate_handle_locked();
    if (!handle) {
        state.misuse++;
        return error_no_mem;
    }
    return success;
}

}  // namespace

// ---- libusb entry points -------------------------------------------------------

extern "C" {

void USB_CALL libusb_exit(libusb_context*) {
    locked guard;
    // Exit is only recorded. Open handles, claims and the scripted state stay as they are.
    record_call_locked(new_call(SIM_CALL_EXIT, nullptr));
}

const usb_version* USB_CALL libusb_get_version(void) { return &version; }

long USB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list) {
    locked guard;
    sim_call call = new_call(SIM_CALL_GET_DEVICE_LIST, nullptr);
    int slots[SIM_DEVICE_MAX + 1];
    int count = list_devices_locked(slots);
    // The extra element holds the null that ends the list. The array comes from the process heap,
    // and libusb_free_device_list must give it back to that same heap.
    auto* devices = static_cast<libusb_device**>(HeapAlloc(GetProcessHeap(), 0, sizeof(libusb_device*) * (count + 1)));
    // Both failures end here with the negative code recorded and returned in place of a count. A
    // null list gives error_invalid_param after the array is released again, and a failed
    // allocation gives error_no_mem.
    if (!devices || !list) {
        if (devices) HeapFree(GetProcessHeap(), 0, devices);
        call.result = devices ? error_invalid_param : error_no_mem;
        record_call_locked(call);
        return call.result;
    }
    // The array holds pointers into device_objects, not objects of its own. A device pointer
    // therefore remains usable after the list is freed.
    for (int i = 0; i < count; ++i) devices[i] = &device_objects[slots[i]];
    devices[count] = nullptr;
    *list = devices;
    call.result = count;
    record_call_locked(call);
    return count;
}

// The second parameter, which in libusb asks for the devices to be unreferenced, is ignored
// because the devices are static objects without a reference count.
void USB_CALL libusb_free_device_list(libusb_device** list, int) {
    if (list) HeapFree(GetProcessHeap(), 0, list);
}

// This call is not recorded, so it does not appear in sim_get_calls or in the call counts.
int USB_CALL libusb_get_device_descriptor(libusb_device* device, usb_device_descriptor* descriptor) {
    if (!device || !descriptor) return error_invalid_param;
    locked guard;
    std::memset(descriptor, 0, sizeof *descriptor);
    // A standard USB device descriptor is 18 bytes long and has type 1. The fields not set here
    // stay zero from the memset, and only the two ids depend on the device.
    descriptor->bLength = 18;
    descriptor->bDescriptorType = 1;
    descriptor->bcdUSB = 0x0200;
    descriptor->bMaxPacketSize0 = 64;
    descriptor->bNumConfigurations = 1;
    device_ids_locked(device->slot, descriptor->idVendor, descriptor->idProduct);
    return success;
}

int USB_CALL libusb_open(libusb_device* device, libusb_device_handle** handle) {
    // Null arguments return before the lock and the record, so such a call leaves no trace in the
    // history.
    if (!device || !handle) return error_invalid_param;
    locked guard;
    sim_call call = new_call(SIM_CALL_OPEN_DEVICE, nullptr);
    device_ids_locked(device->slot, call.vendor, call.product);
    libusb_device_handle* opened = nullptr;
    call.result = open_device_locked(device->slot, opened);
    call.handle = opened ? opened->id : 0;
    record_call_locked(call);
    // The caller's variable is written only on success and keeps its old value after a failed
    // open. The record shows handle id 0 in that case.
    if (opened) *handle = opened;
    return call.result;
}

int USB_CALL libusb_init(libusb_context** context) {
    locked guard;
    sim_call call = new_call(SIM_CALL_INIT, nullptr);
    call.result = state.init_result;
    record_call_locked(call);
    // A failed init leaves the caller's pointer untouched. A null context is accepted, as libusb
    // does for its default context, and simply receives nothing.
    if (state.init_result == success && context) {
        *context = &the_context;
    }
    return state.init_result;
}

libusb_device_handle* USB_CALL libusb_open_device_with_vid_pid(libusb_context*, std::uint16_t vendor,
                                                               std::uint16_t product) {
    locked guard;
    sim_call call = new_call(SIM_CALL_OPEN, nullptr);
    call.vendor = vendor;
    call.product = product;
    libusb_device_handle* handle = nullptr;
    // As libusb: the first listed device with the ids, opened or nothing.
    int listed[SIM_DEVICE_MAX + 1];
    int count = list_devices_locked(listed);
    for (int i = 0; i < count; ++i) {
        std::uint16_t device_vendor = 0, device_product = 0;
        device_ids_locked(listed[i], device_vendor, device_product);
        if (device_vendor == vendor && device_product == product) {
            // The search ends at the first match even when its open fails, so a refused device
            // hides a later one with the same ids. The specific code is dropped, and the record
            // shows error_no_device for every null result.
            open_device_locked(listed[i], handle);
            break;
        }
    }
    call.handle = handle ? handle->id : 0;
    call.result = handle ? success : error_no_device;
    record_call_locked(call);
    return handle;
}

int USB_CALL libusb_set_configuration(libusb_device_handle* handle, int configuration) {
    locked guard;
    sim_call call = new_call(SIM_CALL_SET_CONFIGURATION, find_handle(handle));
    call.number = configuration;
    libusb_device_handle* usable = usable_handle_locked(handle);
    int result = success;
    // The order of the tests decides which error wins: a bad or unplugged handle first, then the
    // result set by the test, then the configuration number. With a scripted -6, asking for
    // configuration 2 returns -6 and not error_not_found.
    if (!usable || usable->dead) {
        result = error_no_device;
    } else if (state.configuration_result != success) {
        result = state.configuration_result;
    } else if (configuration != controller_configuration) {
        result = error_not_found;
    }
    call.result = result;
    record_call_locked(call);
    return result;
}

int USB_CALL libusb_claim_interface(libusb_device_handle* handle, int interface_number) {
    locked guard;
    sim_call call = new_call(SIM_CALL_CLAIM, find_handle(handle));
    call.number = interface_number;
    libusb_device_handle* usable = usable_handle_locked(handle);
    int result = success;
    if (!usable || usable->dead) {
        // The range test comes before the scripted result here, so interface 256 gives
        // error_invalid_param even when a claim result is set. The claim is marked only in the
        // last branch, so a failed claim changes nothing, and claiming interface 0 twice succeeds
        // both times.
        result = error_no_device;
    } else if (interface_number < 0 || interface_number > 255) {
        result = error_invalid_param;
    } else if (state.claim_result != success) {
        result = state.claim_result;
    } else if (interface_number != controller_interface) {
        result = error_not_found;
    } else {
        set_claimed(usable, interface_number, true);
    }
    call.result = result;
    record_call_locked(call);
    return result;
}

int USB_CALL libusb_release_interface(libusb_device_handle* handle, int interface_number) {
    locked guard;
    sim_call call = new_call(SIM_CALL_RELEASE, find_handle(handle));
    call.number = interface_number;
    libusb_device_handle* usable = usable_handle_locked(handle);
    int result = success;
    // Unlike the claim, a dead handle is let through here, so that its claim can still be given up
    // after an unplug.
    if (!usable) {
        result = error_no_device;
    } else if (interface_number < 0 || interface_number > 255) {
        result = error_invalid_param;
    } else if (!is_claimed(usable, interface_number)) {
        result = error_not_found;
    } else {
        // The mark is cleared before the unplug is reported. Releasing interface 0 on a dead
        // handle returns error_no_device the first time and error_not_found the second, and a
        // later close no longer counts that interface.
        set_claimed(usable, interface_number, false);
        result = usable->dead ? error_no_device : success;
    }
    call.result = result;
    record_call_locked(call);
    return result;
}

void USB_CALL libusb_close(libusb_device_handle* handle) {
    locked guard;
    sim_call call = new_call(SIM_CALL_CLOSE, find_handle(handle));
    libusb_device_handle* usable = usable_handle_locked(handle);
    // A dead handle can still be closed, since only usable is tested. The number of interfaces
    // still claimed goes into the record, which lets a test notice a close without a release.
    if (usable) {
        call.number = claimed_count(usable);
        // From here on sim_open_handle_count leaves the handle out and an unplug passes over it.
        usable->open = false;
    } else {
        // The function returns nothing, so the call record is where a test sees that the handle
        // was bad.
        call.result = error_no_device;
    }
    record_call_locked(call);
}

int USB_CALL libusb_interrupt_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                       int length, int* transferred, unsigned int timeout_ms) {
    // No guard is taken here, unlike in the functions above. The read may wait for a frame, and
    // other threads must be able to script the controller meanwhile.
    return interrupt_transfer(handle, endpoint, data, length, transferred, timeout_ms);
}

int USB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                  int length, int* transferred, unsigned int timeout_ms) {
    return bulk_transfer(handle, endpoint, data, length, transferred, timeout_ms);
}

}  // extern "C"

// The entry points must have exactly the types of the library's table.
static_assert(std::is_same_v<decltype(&libusb_init), decltype(slidebridge::usb_api::init)>);
// The comparison covers the full pointer type, calling convention included. A mismatch stops the
// build, where a call through the table with the wrong convention could corrupt the stack at run
// time.
static_assert(std::is_same_v<decltype(&libusb_open_device_with_vid_pid),
                             decltype(slidebridge::usb_api::open_device_with_vid_pid)>);
static_assert(std::is_same_v<decltype(&libusb_set_configuration), decltype(slidebridge::usb_api::set_configuration)>);
static_assert(std::is_same_v<decltype(&libusb_claim_interface), decltype(slidebridge::usb_api::claim_interface)>);
static_assert(std::is_same_v<decltype(&libusb_release_interface), decltype(slidebridge::usb_api::release_interface)>);
static_assert(std::is_same_v<decltype(&libusb_close), decltype(slidebridge::usb_api::close)>);
static_assert(std::is_same_v<decltype(&libusb_interrupt_transfer), decltype(slidebridge::usb_api::interrupt_transfer)>);
static_assert(std::is_same_v<decltype(&libusb_bulk_transfer), decltype(slidebridge::usb_api::bulk_transfer)>);
// From here the checks are against usb_probe_api, a second table with the functions for listing
// and opening devices. A changed signature must be changed in that table as well.
static_assert(std::is_same_v<decltype(&libusb_exit), decltype(slidebridge::usb_probe_api::exit)>);
static_assert(std::is_same_v<decltype(&libusb_get_device_list), decltype(slidebridge::usb_probe_api::get_device_list)>);
static_assert(std::is_same_v<decltype(&libusb_free_device_list), decltype(slidebridge::usb_probe_api::free_device_list)>);
static_assert(std::is_same_v<decltype(&libusb_get_device_descriptor),
                             decltype(slidebridge::usb_probe_api::get_device_descriptor)>);
static_assert(std::is_same_v<decltype(&libusb_open), decltype(slidebridge::usb_probe_api::open)>);
static_assert(std::is_same_v<decltype(&libusb_get_version), decltype(slidebridge::usb_probe_api::get_version)>);
