#pragma once
// The server list the server benchmarks run over: 5,000 servers over 60
// countries and 300 places, a tenth blocked here, like a large backend list.
#include "app/core/models/ServerModel.h"

#include <random>
#include <string>
#include <vector>

namespace qx::bench {

inline std::vector<ServerModel> servers() {
    static const char* codes[] = {"us", "de", "gb", "fr", "nl", "jp", "sg", "vn", "au", "ca", "br", "in", "se",
                                  "ch", "it", "es", "pl", "tr", "kr", "hk", "ae", "za", "mx", "ar", "fi", "no",
                                  "dk", "ie", "at", "be", "cz", "ro", "hu", "pt", "gr", "il", "th", "my", "id",
                                  "ph", "nz", "cl", "co", "pe", "ua", "bg", "rs", "hr", "si", "sk", "lt", "lv",
                                  "ee", "is", "lu", "md", "ge", "am", "kz", "eg"};
    std::mt19937 rng(7);
    std::vector<ServerModel> out;
    for (int i = 0; i < 5000; ++i) {
        ServerModel s;
        const int c = static_cast<int>(rng() % 60);
        s.id = std::to_string(i);
        s.countryCode = codes[c];
        s.country = std::string("Country ") + codes[c];
        s.state = "City " + std::to_string(c * 5 + static_cast<int>(rng() % 5));
        s.blockedHere = rng() % 10 == 0;
        s.createdAt = "2025-0" + std::to_string(1 + rng() % 9) + "-01";
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace qx::bench
