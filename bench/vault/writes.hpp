#pragma once

#include <filesystem>
#include <string>

#include "vault/root.hpp"

namespace bench {

// Write, fsync, rename over the file, fsync of the folder: what a durable replacement needs.
void plain_durable_write(const std::filesystem::path& file, const std::string& content);

// The cost of a document write that survives a power cut: `write_document` of 1 KiB and of 1 MiB
// in the library, each in turns with the plain form of the same promise (write, fsync, rename,
// fsync of the folder), `rounds` rounds; prints the medians and their ratios.
void report_writes(const vault::AppDataDir& data, const std::string& vault_name,
                   const std::filesystem::path& vault_folder, int rounds);

}  // namespace bench
