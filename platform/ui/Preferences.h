// Preferences: values under keys, kept as files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::ui {

// Keys are paths like "Software/Maker/Product" (either slash), stored as folders
// under $XDG_CONFIG_HOME/kalvenor-preferences; each value is a file. Key parts that
// are empty, "." or ".." are refused.
[[nodiscard]] bool ReadPreferenceValue(const std::string& key, const std::string& name, std::vector<uint8_t>& out);
// Creates the key (folders) when missing; answers whether the key exists afterwards.
[[nodiscard]] bool CreatePreferenceKey(const std::string& key);
[[nodiscard]] bool WritePreferenceValue(const std::string& key, const std::string& name,
                                        const std::vector<uint8_t>& data);

}  // namespace platform::ui
