// The server operations of the application state, forwarded to its server
// catalogue, and what the catalogue is given of the rest of the state.
#include "app/core/state/AppState.h"

namespace qx {

namespace {
// The parameter is a pointer copied into the coroutine, so the NetMemory itself must outlive the
// task. The loaded map is dropped here because the link only needs a task that ends when loading
// does.
Task<void> loadNetMemory(NetMemory* memory) {
    NetMemory::Map m = co_await memory->_nap();
    (void)m;
}
}  // namespace

// Each link captures this and looks its value up when called, so the catalogue sees the present
// state, not the state at the time of building. The application state must therefore outlive every
// use of these links.
ServerCatalogue::Links AppState::_catalogueLinks() {
    ServerCatalogue::Links l;
    // The explicit reference return types matter: without them the lambda would deduce a value and
    // try to copy the object.
    l.clock = [this]() -> Clock& { return *clock_; };
    l.random = [this]() -> Random& { return *random_; };
    l.prober = [this]() -> TcpProber& { return prober(); };
    l.api = [this]() -> AppBackend& { return *api(); };
    l.saveRecent = [this](std::vector<std::string> ids) { return store()->saveRecentServers(std::move(ids)); };
    l.anonymous = [this] { return anonymous(); };
    l.conn = [this] { return machine_.conn(); };
    l.noTunnelUp = [this] { return machine_.noTunnelUp(); };
    // _newAccount raises this number, so work that kept an earlier value can tell that the account
    // has changed since.
    l.accountEpoch = [this] { return accountEpoch_; };
    l.notify = [this] { notify(); };
    l.later = [this](std::int64_t ms, std::function<void()> fn) { _later(ms, std::move(fn)); };
    l.loadNetMemory = [this] { return loadNetMemory(&netMemory()); };
    return l;
}

Task<void> AppState::loadServers() { return catalogue_.loadServers(); }

Task<void> AppState::loadGeo(int lanThu) { return catalogue_.loadGeo(lanThu); }

// Forwards to the same chooseBest as _chonBestCoNguon; either half of the pair can be empty.
Task<std::pair<std::optional<ServerModel>, std::optional<ChoiceSource>>> AppState::_chonBest() {
    return catalogue_.chooseBest();
}

Task<std::pair<std::optional<ServerModel>, std::optional<ChoiceSource>>> AppState::_chonBestCoNguon() {
    return catalogue_.chooseBest();
}

// Waits for the choice instead of handing the task on, because only the server half is returned. A
// caller that must also record how the server was chosen needs the pair form.
Task<std::optional<ServerModel>> AppState::pickBestServer() {
    auto r = co_await catalogue_.chooseBest();
    co_return r.first;
}

Task<void> AppState::prewarmBest() { return catalogue_.prewarmBest(); }

std::optional<ServerModel> AppState::pickServer() { return catalogue_.pickServer(); }

std::optional<ServerModel> AppState::pickInLoc(const std::string& locKey) { return catalogue_.pickInLoc(locKey); }

Task<std::vector<OptimalServer>> AppState::measureOptimal(bool force) { return catalogue_.measureOptimal(force); }

void AppState::selectLocation(ServerModel s) { catalogue_.selectLocation(std::move(s)); }

void AppState::setAutoOptimal() { catalogue_.setAutoOptimal(); }

Task<void> AppState::toggleFavorite(std::string key) { return catalogue_.toggleFavorite(std::move(key)); }

std::vector<ServerModel> AppState::recentServers() const { return catalogue_.recentServers(); }

void AppState::_ghiGanDay(const ServerModel& s) { catalogue_.noteRecent(s); }

// Works on the ids passed in and returns a new list; the caller's list is left as it was.
std::vector<std::string> AppState::themGanDay(const std::vector<std::string>& ids, const std::string& id) {
    return ServerCatalogue::withRecent(ids, id);
}

std::vector<ServerModel> AppState::_dsBestTuoi() const { return catalogue_.freshBestList(); }

void AppState::_ghiDsBest(std::vector<ServerModel> list, ChoiceSource source) {
    catalogue_.storeBestList(std::move(list), std::move(source));
}

std::string AppState::_cc2(const std::string& code) { return ServerCatalogue::cc2(code); }

// The source connectTo falls back on when its caller names none, and the one a refresh sets when
// automatic choice is off.
ChoiceSource AppState::_nguonTay() const { return catalogue_.manualSource(); }

EventParams AppState::nguonDsThamSo() const { return catalogue_.sourceParams(); }

Task<int> AppState::probeRtt(std::string ipAddress) { return catalogue_.probeRtt(std::move(ipAddress)); }

std::vector<ServerModel> AppState::uuTienKhongChan(const std::vector<ServerModel>& list) {
    return ServerCatalogue::preferNotBlocked(list);
}

std::vector<ServerModel> AppState::racedBestList(const std::vector<ServerModel>& raced, const std::vector<int>& times,
                                                 const std::vector<ServerModel>& blocked) {
    return ServerCatalogue::racedBestList(raced, times, blocked);
}

}  // namespace qx
