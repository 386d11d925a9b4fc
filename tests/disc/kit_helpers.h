// Small helpers shared by the disc tests: discs from the disc kit in a temp folder.
#pragma once
#include "disc/disc.h"
#include "disc/export.h"
#include "disckit.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kit {

// A small tree: the 1st read file "0", /TALUN/0KRNL.BIN and /FLD_KNL.BIN, plus
// `filler` bytes in /FILLER.BIN to make the data track longer.
inline std::string small_tree(const std::string &folder, size_t filler = 0,
                              const std::string &salt = "") {
    std::string root = folder + "/root";
    testkit::make_dirs(root + "/TALUN");
    testkit::write_file(root + "/0", "first read file" + salt);
    testkit::write_file(root + "/TALUN/0KRNL.BIN", std::string(3000, 'k'));
    testkit::write_file(root + "/FLD_KNL.BIN", "fld_knl");
    if (filler) {
        std::string f(filler, 0);
        for (size_t i = 0; i < filler; i++) f[i] = (char)(i * 31 + i / 2048);
        testkit::write_file(root + "/FILLER.BIN", f);
    }
    return root;
}

inline disckit::result make(const disckit::spec &s, const std::string &out) {
    disckit::result r;
    std::string err;
    EXPECT_TRUE(disckit::make_disc(s, out, &r, &err)) << err;
    return r;
}

inline std::string sha1sum(const std::string &path) {
    return testkit::shell("sha1sum '" + path + "'").substr(0, 40);
}

struct open_disc {
    std::unique_ptr<disc> d{new disc()};
    char err[256] = {};
    bool ok = false;
    explicit open_disc(const std::string &path) {
        ok = disc_open(d.get(), path.c_str(), err, sizeof err);
        EXPECT_TRUE(ok) << path << ": " << err;
    }
    ~open_disc() { disc_close(d.get()); }
    disc *operator->() { return d.get(); }
    disc *get() { return d.get(); }
};

inline std::string hash_track(disc *d, int index) {
    char hex[41] = {};
    EXPECT_TRUE(disc_hash_track(d, index, hex, nullptr, nullptr));
    return hex;
}

} // namespace kit
