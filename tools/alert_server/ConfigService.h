#pragma once
// The configuration service of the simulated server: the handler of "edit_config_new",
// installed on a TSimServer in one call:
//
//   TSimServer server;
//   server.Listen();
//   auto config = InstallConfigService(server);
//
// The reply is one document under the top element "API" holding CONFIG (the choices on
// offer: ALERT_TYPES, WINDOW_SPECIFIC_FILTERS, EXCHANGES, SYMBOL_LISTS) and STRATEGIES: a
// strategy "Current settings" marked CURRENT="1" whose CONFIG is the request's "config"
// read back into element form, followed by a folder of sample strategies. With
// "which_samples" set, the samples folder is named after it.
#include <memory>
#include <string>
#include <vector>
#include <QObject>
#include <QPointer>

#include "SimServer.h"

struct TSimAlertTypeChoice {
  std::string Code;
  std::string Description;
  std::string QualityName;  // empty: no quality setting
};
struct TSimFilterChoice {
  std::string Name;
  std::string Type;  // "D" value filter, "B" yes/no filter
  std::string Description;
  std::string Units;
};
struct TSimExchangeChoice {
  std::string Code;
  std::string Description;
  bool Disabled = false;
};
struct TSimListChoice {
  std::string Id;
  std::string Name;
};

struct TSimConfigChoices {
  std::vector<TSimAlertTypeChoice> AlertTypes;
  std::vector<TSimFilterChoice> Filters;
  std::vector<TSimExchangeChoice> Exchanges;
  std::vector<TSimListChoice> SymbolLists;
};

// A few alert types, filters of both kinds, exchanges (one disabled) and two lists.
TSimConfigChoices DefaultConfigChoices();

// The settings element (CONFIG) that an alert configuration string describes for these
// choices: WINDOW_NAME from "WN=", ALERT_TYPES from "Sh_<code>=ON" with QUALITY from
// "Q<code>=", WINDOW_SPECIFIC_FILTERS with VALUE ("1" for "=ON" of a yes/no filter),
// EXCHANGES and SYMBOL_LISTS from "<key>=ON". Values are URL-decoded; keys the choices do
// not know are left out.
std::string SettingsElement(const TSimConfigChoices& choices, const std::string& config);

// The whole "edit_config_new" reply for `config`.
std::string EditConfigReply(const TSimConfigChoices& choices, const std::string& config,
                            const std::string& whichSamples);

class TConfigService : public QObject {
  Q_OBJECT
public:
  // Installs the handler on `server`; the destructor removes it again.
  TConfigService(TSimServer& server, TSimConfigChoices choices);
  ~TConfigService() override;

  void SetChoices(TSimConfigChoices choices) { choices_ = std::move(choices); }
  const TSimConfigChoices& Choices() const { return choices_; }
  // The "config" of every request answered, oldest first.
  const std::vector<std::string>& Requests() const { return requests_; }

private:
  QPointer<TSimServer> server_;
  TSimConfigChoices choices_;
  std::vector<std::string> requests_;
};

std::unique_ptr<TConfigService> InstallConfigService(TSimServer& server,
                                                     TSimConfigChoices choices = DefaultConfigChoices());
