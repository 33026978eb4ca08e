// The fixed parts of the records and messages the library writes that other
// programs read back: the check tool recognises a failure by them, so the
// library writes them from here and the tool matches against the same text.
#pragma once

namespace slidebridge::record_text {

// Between a record's level and target and its message:
// "ERROR slidebridge -> <message>".
inline constexpr char message_separator[] = " -> ";

// Error records, each followed by the reason or the result's name.
inline constexpr char open_failed[] = "Could not initialize controller: ";
inline constexpr char acquire_failed[] = "Could not acquire shared memory: ";
inline constexpr char input_block_failed[] = "Could not obtain shared memory for controller input: ";
inline constexpr char read_failed[] = "Failed to read data from controller: ";
inline constexpr char slider_led_failed[] = "Could not write slider LED data: ";
inline constexpr char rgb_led_failed[] = "Could not write RGB LED data: ";
// Followed by how many records standard output did not take in time.
inline constexpr char records_dropped[] = "Log output was blocked, records dropped: ";

// Reasons an open_failed record gives, quoted.
inline constexpr char device_not_found[] = "Device not found.";
inline constexpr char handle_not_stored[] = "Could not store device handle";
inline constexpr char libusb_not_loaded[] = "libusb-1.0.dll could not be loaded: ";
inline constexpr char libusb_entry_missing[] = "libusb-1.0.dll has no entry point ";

// The start of the warning, on standard error, about a SLIDEBRIDGE_LOG value
// the logger cannot read.
inline constexpr char invalid_log_spec[] = "warning: invalid logging spec '";

}  // namespace slidebridge::record_text
