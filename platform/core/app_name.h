// The application name: the program file's base name, the caption of message boxes.
#pragma once

#include <string>

namespace platform {
std::string ApplicationName();
}
