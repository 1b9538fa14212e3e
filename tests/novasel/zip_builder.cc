/*
 * Opens a new archive at `path` (truncating any old one) and adds each entry from memory, setting
 * its compression, Unix mode, and optionally its time and a traditional PKWARE password. Nothing
 * is written until zip_close. Any failing step returns false, and the unique_ptr then discards the
 * unwritten archive.
 */
#include "zip_builder.h"

#include <zip.h>

#include <memory>

namespace novasel_test {
namespace {

struct ZipDiscard {
  void operator()(zip_t* zip) const { zip_discard(zip); }
};

}  // namespace

bool BuildZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  std::unique_ptr<zip_t, ZipDiscard> zip(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!zip) return false;
  for (const ZipEntry& entry : entries) {
    // The archive copies the bytes only when it is closed; the entries outlive that.
    zip_source_t* source = zip_source_buffer(zip.get(), entry.content.data(), entry.content.size(), 0);
    if (!source) return false;
    const zip_int64_t index = zip_file_add(zip.get(), entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A source that zip_file_add refused is still the caller's to free.
      zip_source_free(source);
      return false;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // Level 0 stores the bytes as they are; the default of -1 deflates with flags 0, which libzip
    // treats as its default level.
    const zip_int32_t method = entry.level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    const zip_uint32_t level = entry.level < 0 ? 0 : static_cast<zip_uint32_t>(entry.level);
    // The Unix mode goes in the high 16 bits of the external attributes, so 0100755 is stored as
    // 0100755 << 16.
    if (zip_set_file_compression(zip.get(), at, method, level) != 0 ||
        zip_file_set_external_attributes(zip.get(), at, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(entry.unixMode) << 16) != 0) {
      return false;
    }
    if (entry.modified != 0 && zip_file_set_mtime(zip.get(), at, entry.modified, 0) != 0) return false;
    if (entry.password && zip_file_set_encryption(zip.get(), at, ZIP_EM_TRAD_PKWARE, entry.password) != 0) {
      return false;
    }
  }
  if (zip_close(zip.get()) != 0) return false;
  // This is reached only when zip_close succeeded; on a failed close, the pointer is still owned
  // and discarded.
  zip.release();  // zip_close freed it
  return true;
}

}  // namespace novasel_test
