// "config.ini" keeps its form - a UTF-8 byte order mark and its line ends - through both
// programs that rewrite it: the client's save and the updater's merge of a release's
// new keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/client_settings.h"
#include "novasel/modules/install/install_settings.h"
#include "support/temp_directory.h"

namespace {

using test_support::ReadFile;
using test_support::TempDirectory;
using test_support::WriteFile;

constexpr char kBom[] = "\xEF\xBB\xBF";

struct Form {
  const char* name;
  bool bom;
  const char* end;
  bool last_line_ends;  // whether the file's last line has its line end
};

const Form kForms[] = {
    {"LF", false, "\n", true},
    {"CRLF", false, "\r\n", true},
    {"BOM, LF", true, "\n", true},
    {"BOM, CRLF", true, "\r\n", true},
    {"BOM, CRLF, last line without its end", true, "\r\n", false},
    {"LF, last line without its end", false, "\n", false},
};

std::string Compose(const Form& form, const std::vector<std::string>& lines) {
  std::string text = form.bom ? kBom : "";
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || form.last_line_ends) text += form.end;
  }
  return text;
}

// The form a text has: its byte order mark and its line ends ("mixed" when they differ;
// a lone CR counts as a stray).
std::string FormOf(const std::string& text) {
  const bool bom = text.compare(0, 3, kBom) == 0;
  size_t lf = 0;
  size_t crlf = 0;
  size_t stray_cr = 0;
  for (size_t i = bom ? 3 : 0; i < text.size(); ++i) {
    if (text[i] == '\n') ++(i > 0 && text[i - 1] == '\r' ? crlf : lf);
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) ++stray_cr;
  }
  std::string ends = stray_cr ? "stray CR" : (lf && crlf) ? "mixed" : crlf ? "CRLF" : lf ? "LF" : "none";
  return (bom ? "BOM, " : "") + ends;
}

std::string Expected(const Form& form) {
  return std::string(form.bom ? "BOM, " : "") + (*form.end == '\r' ? "CRLF" : "LF");
}

// The opposite form: the package's copy differs from the user's in both respects.
Form Opposite(const Form& form) { return {"opposite", !form.bom, *form.end == '\r' ? "\n" : "\r\n", true}; }

TEST(ConfigIniForm, TheClientsSaveAndTheUpdatersMergeKeepTheFilesForm) {
  // "[Server]" first: right behind the mark, where a reader that kept the mark would miss it.
  const std::vector<std::string> user_lines = {"[Server]", "BaseDomain=erp.example.com", "[Cache]",
                                               "; 用户的设置", "userName=13800000000"};
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::string original = Compose(form, user_lines);

    {
      SCOPED_TRACE("the client's save");
      TempDirectory dir;
      const std::string config = dir.File("config.ini");
      platform::DataProtector protector(dir.File("key/protect.key"));
      WriteFile(config, original);
      ClientSettings settings(config, protector);
      EXPECT_EQ(settings.BaseDomain(), "erp.example.com");
      settings.SetEnableSysAudio(false);
      ASSERT_TRUE(settings.Save());
      const std::string saved = ReadFile(config);
      EXPECT_EQ(FormOf(saved), Expected(form)) << saved;
      EXPECT_EQ(saved.rfind(form.end), saved.size() - std::string(form.end).size()) << "ends with a line end";
      ClientSettings reloaded(config, protector);
      EXPECT_EQ(reloaded.BaseDomain(), "erp.example.com");
      EXPECT_EQ(reloaded.UserName(), "13800000000");
      EXPECT_FALSE(reloaded.EnableSysAudio());
    }

    {
      SCOPED_TRACE("the updater's merge");
      // The release's copy brings a key of an existing section and a section of its own.
      const std::string packaged = Compose(Opposite(form), {"[Server]", "BaseDomain=app.kelvora.com",
                                                            "Protocol=https", "[Upgrade]", "checkUpdateInterval=5"});
      std::string merged;
      int added = 0;
      ASSERT_TRUE(novasel::MergeSettings(original, packaged, merged, added));
      EXPECT_EQ(added, 2);
      EXPECT_EQ(FormOf(merged), Expected(form)) << merged;
      EXPECT_NE(merged.find(std::string("BaseDomain=erp.example.com") + form.end + "Protocol=https" + form.end),
                std::string::npos)
          << merged;
      EXPECT_NE(merged.find(std::string("[Upgrade]") + form.end + "checkUpdateInterval=5" + form.end),
                std::string::npos)
          << merged;
      // A repeated merge (a repair, a second check) changes nothing.
      std::string again;
      ASSERT_TRUE(novasel::MergeSettings(merged, packaged, again, added));
      EXPECT_EQ(added, 0);
      EXPECT_EQ(again, merged);
    }
  }
}

}  // namespace
