#include <shlobj.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/known_folders.hpp"
#include "platform/win32.hpp"

namespace vexlor {

std::string documents_folder() {
    wchar_t* path = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &path);
    std::wstring found = SUCCEEDED(hr) && path ? std::wstring(path) : std::wstring();
    ::CoTaskMemFree(path);
    if (found.empty()) {
        throw std::runtime_error("cannot find the Documents folder: " + win32::error_text(static_cast<DWORD>(hr)));
    }
    return win32::narrow(found);
}

void create_folders(const std::string& path) {
    // A wide path: the narrow std::filesystem constructor would read the text in the ANSI code page.
    const std::filesystem::path folder(win32::widen(path));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw std::runtime_error(ec.message());
    // create_directories leaves an existing file in place without complaint.
    if (!std::filesystem::is_directory(folder, ec)) throw std::runtime_error(win32::error_text(ERROR_DIRECTORY));
}

}  // namespace vexlor
