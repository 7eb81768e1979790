#pragma once
// An INI file in memory that reads the way the system's profile reader does:
// names match in any case, and a missing or empty value gives the default.
#include <map>
#include <string>
#include <utility>

#include "agent/StubUtil.h"
#include "util/Text.h"

class MemoryIni {
 public:
  MemoryIni() = default;
  MemoryIni(std::initializer_list<std::pair<std::string, std::string>> entries) {
    for (const auto& [name, value] : entries) Set(name, value);
  }
  // name: "Section/Key".
  void Set(const std::string& name, const std::string& value) {
    values_[UpperCaseASCII(name)] = value;
  }
  bool Has(const std::string& name) const { return values_.count(UpperCaseASCII(name)) > 0; }
  std::string Get(const std::string& name) const {
    auto it = values_.find(UpperCaseASCII(name));
    return it == values_.end() ? "<missing>" : it->second;
  }
  IniReader Reader() const {
    return [this](const std::string& section, const std::string& key, const std::string& def) {
      auto it = values_.find(UpperCaseASCII(section + "/" + key));
      return it == values_.end() || it->second.empty() ? def : it->second;
    };
  }
  IniWriter Writer() {
    return [this](const std::string& section, const std::string& key, const std::string& value) {
      Set(section + "/" + key, value);
      return true;
    };
  }

 private:
  std::map<std::string, std::string> values_;
};
