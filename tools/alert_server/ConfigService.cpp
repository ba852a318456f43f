/*
 * Turns an "&"-joined configuration string into XML and wraps it in a reply that also lists the
 * choices on offer. ConfigPieces splits the string into a map, and SettingsElement walks the
 * choices, not the map, so the output follows the order of the choices. EditConfigReply runs
 * SettingsElement once for the current settings and again for each sample. The service object
 * holds the choices and a log of the configs it was sent, and its handler reads both through this.
 */
#include "ConfigService.h"

#include <map>

#include "AlertReplies.h"

using sim_replies::EmptyElement;
using sim_replies::EscapeAttribute;

namespace {

// key -> URL-decoded value of every "&"-joined piece; a later piece wins.
std::map<std::string, std::string> ConfigPieces(const std::string& config) {
  std::map<std::string, std::string> pieces;
  size_t start = 0;
  // The bound is <= so that an empty string or a trailing "&" yields one last empty piece, which
  // the test below drops. The loop ends because the final piece sets start to size + 1.
  while (start <= config.size()) {
    size_t end = config.find('&', start);
    if (end == std::string::npos) end = config.size();
    const std::string piece = config.substr(start, end - start);
    const size_t equals = piece.find('=');
    // A piece without "=" or with nothing before it is ignored, while "MinPrice=" is kept with an
    // empty value. Only the value is decoded, and only after the split, so an encoded "&" or "="
    // inside it can't be taken for a separator.
    if (equals != std::string::npos && equals > 0)
      pieces[piece.substr(0, equals)] = sim_replies::UrlDecode(piece.substr(equals + 1));
    start = end + 1;
  }
  return pieces;
}

// A missing key and an empty value look the same here; callers that must tell them apart ask Has
// first.
std::string Value(const std::map<std::string, std::string>& pieces, const std::string& key) {
  const auto it = pieces.find(key);
  return it == pieces.end() ? std::string() : it->second;
}

bool Has(const std::map<std::string, std::string>& pieces, const std::string& key) {
  return pieces.count(key) > 0;
}

std::string Group(const std::string& tag, const std::string& children) {
  return "<" + tag + ">" + children + "</" + tag + ">";
}

std::string ChoicesElement(const TSimConfigChoices& choices) {
  std::string types, filters, exchanges, lists;
  for (const auto& t : choices.AlertTypes)
    types += EmptyElement(t.Code, {{"DESCRIPTION", t.Description}, {"QUALITY_NAME", t.QualityName}});
  for (const auto& f : choices.Filters) {
    sim_replies::TAttributes attributes{{"TYPE", f.Type}, {"DESCRIPTION", f.Description}};
    // Only value filters carry UNITS; for a yes/no filter the attribute is absent, not empty.
    if (f.Type == "D") attributes.emplace_back("UNITS", f.Units);
    filters += EmptyElement(f.Name, attributes);
  }
  for (const auto& e : choices.Exchanges)
    exchanges += EmptyElement(e.Code, {{"DESCRIPTION", e.Description}, {"DISABLED", e.Disabled ? "1" : "0"}});
  for (const auto& l : choices.SymbolLists) lists += EmptyElement(l.Id, {{"NAME", l.Name}});
  return Group("CONFIG", Group("ALERT_TYPES", types) + Group("WINDOW_SPECIFIC_FILTERS", filters) +
                             Group("EXCHANGES", exchanges) + Group("SYMBOL_LISTS", lists));
}

// Attribute values are escaped here, but settings is inserted as it stands and so must already be
// finished markup. The same helper builds the CONFIG, STRATEGY and FOLDER elements.
std::string Strategy(const std::string& tag, const sim_replies::TAttributes& attributes,
                     const std::string& settings) {
  std::string open = "<" + tag;
  for (const auto& [name, value] : attributes) open += " " + name + "=\"" + EscapeAttribute(value) + "\"";
  return open + ">" + settings + "</" + tag + ">";
}

}  // namespace

TSimConfigChoices DefaultConfigChoices() {
  TSimConfigChoices choices;
  choices.AlertTypes = {{"NHP", "New high", "Min. price change"},
                        {"NLP", "New low", "Min. price change"},
                        {"RUN", "Running up now", ""},
                        {"GDN", "Gap down", "Min. gap (%)"}};
  choices.Filters = {{"MinPrice", "D", "Min Price", "$"},
                     {"MaxPrice", "D", "Max Price", "$"},
                     {"Shortable", "B", "Shortable only", ""}};
  choices.Exchanges = {{"X_NYSE", "NYSE", false}, {"X_NASD", "Nasdaq", false}, {"X_OTC", "OTC", true}};
  choices.SymbolLists = {{"SL_0_1", "Watch list"}, {"SL_0_2", "Earnings"}};
  return choices;
}

std::string SettingsElement(const TSimConfigChoices& choices, const std::string& config) {
  const auto pieces = ConfigPieces(config);
  std::string types, filters, exchanges, lists;
  for (const auto& t : choices.AlertTypes) {
    // The switch decides alone: with "QNHP=5" but no "Sh_NHP=ON" the type is left out together
    // with its quality.
    if (Value(pieces, "Sh_" + t.Code) != "ON") continue;
    sim_replies::TAttributes quality;
    if (Has(pieces, "Q" + t.Code)) quality.emplace_back("QUALITY", Value(pieces, "Q" + t.Code));
    types += EmptyElement(t.Code, quality);
  }
  for (const auto& f : choices.Filters) {
    if (!Has(pieces, f.Name)) continue;
    const std::string value = Value(pieces, f.Name);
    // For a yes/no filter any value but "ON" becomes "0", while a filter whose key is missing gets
    // no element at all. So "Shortable=ON" gives VALUE="1", "Shortable=" gives "0", and
    // "MinPrice=5" passes its 5 through.
    filters += EmptyElement(f.Name, {{"VALUE", f.Type == "B" ? (value == "ON" ? "1" : "0") : value}});
  }
  for (const auto& e : choices.Exchanges)
    if (Value(pieces, e.Code) == "ON") exchanges += EmptyElement(e.Code, {});
  for (const auto& l : choices.SymbolLists)
    if (Value(pieces, l.Id) == "ON") lists += EmptyElement(l.Id, {});
  return Strategy("CONFIG", {{"WINDOW_NAME", Value(pieces, "WN")}},
                  Group("ALERT_TYPES", types) + Group("WINDOW_SPECIFIC_FILTERS", filters) +
                      Group("EXCHANGES", exchanges) + Group("SYMBOL_LISTS", lists));
}

std::string EditConfigReply(const TSimConfigChoices& choices, const std::string& config,
                            const std::string& whichSamples) {
  std::string samples;
  // Calling front() on an empty list is undefined, so this sample exists only when there is an
  // alert type to show.
  if (!choices.AlertTypes.empty()) {
    const std::string code = choices.AlertTypes.front().Code;
    samples += Strategy("STRATEGY",
                        {{"NAME", "Only " + choices.AlertTypes.front().Description}, {"ICON", "+"},
                         {"DESCRIPTION", "Every alert of one type."}},
                        SettingsElement(choices, "Sh_" + code + "=ON"));
  }
  samples += Strategy("STRATEGY",
                      {{"NAME", "Start from scratch"}, {"ICON", "!"}, {"USER_MUST_MODIFY", "1"},
                       {"DESCRIPTION", "Nothing selected: choose what you want to see."}},
                      SettingsElement(choices, ""));
  const std::string current =
      Strategy("STRATEGY",
               {{"NAME", "Current settings"}, {"ICON", "*"}, {"CURRENT", "1"},
                {"DESCRIPTION", "The settings of this window."}},
               SettingsElement(choices, config));
  const std::string folder = Strategy(
      "FOLDER", {{"NAME", whichSamples.empty() ? std::string("Samples") : "Samples from " + whichSamples}}, samples);
  return "<API>" + ChoicesElement(choices) + Group("STRATEGIES", current + folder) + "</API>";
}

TConfigService::TConfigService(TSimServer& server, TSimConfigChoices choices)
    : server_(&server), choices_(std::move(choices)) {
  // The choices are read when a request arrives, so SetChoices takes effect from the next request
  // without installing the handler again.
  server.SetHandler("edit_config_new", [this](TSimConnection& c, const TSimRequest& r) {
    requests_.push_back(r.Value("config"));
    c.Reply(r.Id, EditConfigReply(choices_, r.Value("config"), r.Value("which_samples")));
  });
}

TConfigService::~TConfigService() {
  // The handler holds this and must not outlive it; a null server_ means the server went first.
  if (server_) server_->SetHandler("edit_config_new", {});
}

std::unique_ptr<TConfigService> InstallConfigService(TSimServer& server, TSimConfigChoices choices) {
  return std::make_unique<TConfigService>(server, std::move(choices));
}
