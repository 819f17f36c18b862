#pragma once
// The first run's password, handed from the launcher to the program it
// becomes, so that the program starts logged in right after the password was
// set. It travels through a pipe the program inherits: the environment names
// only the pipe's descriptor, never the password, and nothing is written to
// a file.
#include <optional>
#include <string>

namespace desktop {

// The environment variable naming the inherited descriptor.
inline constexpr const char* kPasswordFdVariable = "CUSTOMER_RECORDS_PASSWORD_FD";

// Launcher: puts the password into a new pipe whose reading end the program
// will inherit, and names it in the environment. False when no pipe can be had.
bool handPasswordOn(const std::string& password);

// Program: the password handed on, read once; the variable is removed and the
// descriptor closed, so nothing the program starts inherits either. Nothing
// when none was handed on, or the descriptor is not a pipe.
std::optional<std::string> takeHandedPassword();

}  // namespace desktop
