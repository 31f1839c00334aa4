/*
 * Finds the running program's path by reading the Linux /proc/self/exe symlink.
 */
#include "util/ProgramPath.h"

#include <filesystem>

namespace quorvane {

std::string ProgramPath() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Any read error yields an empty string rather than an exception.
    return ec ? std::string() : exe.string();
}

} // namespace quorvane
