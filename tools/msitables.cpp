#include "tools/msitables.h"

#include <stdio.h>

const char kMsiBinaryName[] = "Installer";
const char kMsiBinaryStreamPath[] = "Binary/Installer.ibd";
const char kMsiArgsProperty[] = "INSTALLER_ARGS";

namespace {

// Deferred (0x400), in the service's context without impersonation (0x800),
// an EXE (2) whose source is a Binary row; the exit code is checked.
const int kRunInstallerType = 0x400 | 0x800 | 2;
const char kOlderFound[] = "SFX_OLDER_FOUND";
const char kNewerFound[] = "SFX_NEWER_FOUND";

bool ParseNumber(const std::string &text, unsigned limit, unsigned *value) {
  if (text.empty() || text.size() > 5) return false;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + unsigned(c - '0');
  }
  *value = n;
  return n <= limit;
}

// One table: the column names, their types, the table name with its keys,
// then the rows. Fields are joined by tabs.
struct Table {
  std::string name, text;
  Table(const char *table, const char *columns, const char *types, const char *keys) : name(table) {
    text = std::string(columns) + "\r\n" + types + "\r\n" + table + "\t" + keys + "\r\n";
  }
  Table &Row(const std::vector<std::string> &fields) {
    for (size_t i = 0; i < fields.size(); ++i) text += (i ? "\t" : "") + fields[i];
    text += "\r\n";
    return *this;
  }
  IdtFile File() const { return {name + ".idt", text}; }
};

typedef std::vector<std::vector<std::string>> Rows;

// What both sequences do first: find related products, check the launch
// conditions, cost.
const Rows kSearchAndCost = {{"FindRelatedProducts", "", "25"}, {"LaunchConditions", "", "100"},
                             {"CostInitialize", "", "800"},     {"FileCost", "", "900"},
                             {"CostFinalize", "", "1000"},      {"MigrateFeatureStates", "", "1200"}};

Table Sequence(const char *name, const Rows &rows) {
  Table table(name, "Action\tCondition\tSequence", "s72\tS255\tI2", "Action");
  for (const Rows *part : {&kSearchAndCost, &rows})
    for (const auto &row : *part) table.Row(row);
  return table;
}

}  // namespace

bool ParseMsiVersion(const std::string &text, std::string *version, std::string *error) {
  unsigned part[3];
  const unsigned limit[3] = {255, 255, 65535};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t end = i < 2 ? text.find('.', start) : text.size();
    if (end == std::string::npos || !ParseNumber(text.substr(start, end - start), limit[i], &part[i])) {
      *error = "version '" + text + "' is not X.Y.Z with X and Y from 0 to 255 and Z from 0 to 65535";
      return false;
    }
    start = end + 1;
  }
  *version = std::to_string(part[0]) + "." + std::to_string(part[1]) + "." + std::to_string(part[2]);
  return true;
}

bool ParseGuid(const std::string &text, std::string *guid) {
  std::string body = text;
  if (body.size() == 38 && body.front() == '{' && body.back() == '}') body = body.substr(1, 36);
  if (body.size() != 36) return false;
  std::string out = "{";
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (c == '-')) return false;
    if (!dash) {
      if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
      else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    out += c;
  }
  *guid = out + "}";
  return true;
}

std::string GuidFromDigest(const uint8_t *digest) {
  uint8_t b[16];
  for (int i = 0; i < 16; ++i) b[i] = digest[i];
  b[6] = uint8_t((b[6] & 0x0F) | 0x80);  // version 8: made by its own rule
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);  // the RFC variant
  char text[39];
  snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
           b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

std::string EscapeFormatted(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == '{' || c == '}') out += std::string("[\\") + c + "]";
    else out += c;
  }
  return out;
}

std::string TableTextProblem(const std::string &text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned c = (unsigned char)text[i];
    // Latin-1 in UTF-8 is one byte, or C2/C3 and one continuation byte.
    if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size() && ((unsigned char)text[i + 1] & 0xC0) == 0x80)
      c = ((c & 0x1F) << 6) | ((unsigned char)text[++i] & 0x3F);
    else if (c >= 0x80) return "only Latin-1 characters in UTF-8 can be stored (the tables use code page 1252)";
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return "control characters cannot be stored";
  }
  return std::string();
}

std::string MsiCustomActionTarget(const MsiProduct &product) {
  // Braces drop the blank too when the property is empty, so the command
  // line has no trailing blank unless an administrator passes arguments.
  std::string target = "/msi /silent";
  if (!product.args.empty()) target += " " + EscapeFormatted(product.args);
  return target + "{ [" + kMsiArgsProperty + "]}";
}

std::vector<IdtFile> MsiTables(const MsiProduct &p) {
  std::vector<IdtFile> files;
  const std::string secure = std::string(kOlderFound) + ";" + kNewerFound + ";" + kMsiArgsProperty;
  files.push_back(Table("Property", "Property\tValue", "s72\tl0", "Property")
                      .Row({"ProductCode", p.productCode})
                      .Row({"ProductName", p.name})
                      .Row({"ProductVersion", p.version})
                      .Row({"Manufacturer", p.manufacturer})
                      .Row({"ProductLanguage", "1033"})
                      .Row({"UpgradeCode", p.upgradeCode})
                      .Row({"ALLUSERS", "1"})
                      // The installer makes the product's own entry; this one
                      // only carries the deployment, so it stays out of sight.
                      .Row({"ARPSYSTEMCOMPONENT", "1"})
                      .Row({"ARPNOMODIFY", "1"})
                      .Row({"ARPNOREPAIR", "1"})
                      .Row({"SecureCustomProperties", secure})
                      .File());
  files.push_back(Table("Directory", "Directory\tDirectory_Parent\tDefaultDir", "s72\tS72\tl255", "Directory")
                      .Row({"TARGETDIR", "", "SourceDir"})
                      .File());
  files.push_back(Table("Feature",
                        "Feature\tFeature_Parent\tTitle\tDescription\tDisplay\tLevel\tDirectory_\tAttributes",
                        "s38\tS38\tL64\tL255\tI2\ti2\tS72\ti2", "Feature")
                      .Row({"Main", "", "", "", "0", "1", "", "0"})
                      .File());
  files.push_back(Table("Binary", "Name\tData", "s72\tv0", "Name")
                      .Row({kMsiBinaryName, std::string(kMsiBinaryName) + ".ibd"})
                      .File());
  files.push_back(Table("CustomAction", "Action\tType\tSource\tTarget", "s72\ti2\tS72\tS255", "Action")
                      .Row({"RunInstaller", std::to_string(kRunInstallerType), kMsiBinaryName,
                            MsiCustomActionTarget(p)})
                      .File());
  // Older versions and the same version under another product code are
  // replaced; a newer one stops the installation before anything runs.
  files.push_back(Table("Upgrade", "UpgradeCode\tVersionMin\tVersionMax\tLanguage\tAttributes\tRemove\tActionProperty",
                        "s38\tS20\tS20\tS255\ti4\tS255\ts72",
                        "UpgradeCode\tVersionMin\tVersionMax\tLanguage\tAttributes")
                      .Row({p.upgradeCode, "", p.version, "", "512", "", kOlderFound})
                      .Row({p.upgradeCode, p.version, "", "", "2", "", kNewerFound})
                      .File());
  files.push_back(Table("LaunchCondition", "Condition\tDescription", "s255\tl255", "Condition")
                      .Row({std::string("NOT ") + kNewerFound,
                            "A newer version of [ProductName] is already installed."})
                      .File());
  // The installer runs first in the script and the script runs at once
  // (InstallExecute), so a failure stops everything before an older version
  // is removed or this one registered, with any Windows Installer. The older
  // version goes before this one is registered: removing it afterwards
  // drops the upgrade code's registration of both under Wine.
  files.push_back(Sequence("InstallExecuteSequence",
                           {{"InstallValidate", "", "1400"},
                            {"InstallInitialize", "", "1500"},
                            {"RunInstaller", "NOT Installed", "1510"},
                            {"InstallExecute", "", "1520"},
                            {"RemoveExistingProducts", "", "1530"},
                            {"ProcessComponents", "", "1600"},
                            {"UnpublishFeatures", "", "1800"},
                            {"RegisterUser", "", "6000"},
                            {"RegisterProduct", "", "6100"},
                            {"PublishFeatures", "", "6300"},
                            {"PublishProduct", "", "6400"},
                            {"InstallFinalize", "", "6600"}})
                      .File());
  files.push_back(Sequence("InstallUISequence", {{"ExecuteAction", "", "1300"}}).File());
  return files;
}
