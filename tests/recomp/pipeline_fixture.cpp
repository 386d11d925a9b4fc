#include "pipeline_fixture.h"

#include "disckit.h"
#include "testkit.h"

#include <sstream>

namespace pipefix {

std::vector<unsigned char> kit_program(const std::string &name) {
    std::string bytes = testkit::read_file(std::string(PIPE_KIT_DIR) + "/" + name + ".bin");
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

bool make_disc(const std::string &dir, const std::string &id, const disc_options &o,
               edition_disc *out, std::string *err) {
    disckit::edition_files files;
    disckit::spec s;
    s.hdr.title = "SATURN KRAVELTON";
    s.hdr.product = "T-99901G";
    s.hdr.version = id == "usa" ? "V1.003" : "V1.000";
    s.hdr.areas = id == "usa" ? "U" : id == "eur" ? "E" : "J";
    s.hdr.first_read_addr = 0x06004000;
    s.name = "game";
    files.first_read = kit_program("front");
    if (files.first_read.empty()) {
        *err = "kit programs missing in " PIPE_KIT_DIR;
        return false;
    }
    if (id == "usa") {
        files.first_read_name = "0";
        files.kernel = kit_program("kernel");
        files.fld_knl.assign(0x1A4, 0); // the program enters at 0x002001A4
        auto fld = kit_program("fld");
        files.fld_knl.insert(files.fld_knl.end(), fld.begin(), fld.end());
    } else {
        files.first_read_name = "0KRNL.BIN";
    }
    for (int i = 0; i < o.variant; i++) files.first_read.push_back((unsigned char)(0x40 + i));
    if (!disckit::edition_spec(files, dir + "/work", &s, err)) return false;
    if (o.without_fld_knl) std::remove((s.root + "/FLD_KNL.BIN").c_str());
    disckit::result r;
    if (!disckit::make_disc(s, dir + "/disc", &r, err)) return false;
    int status = 0;
    std::string sum = testkit::shell("sha1sum '" + r.iso + "'", &status);
    if (status != 0 || sum.size() < 40) {
        *err = "sha1sum failed";
        return false;
    }
    out->id = id;
    out->cue = r.cue;
    out->sha1 = sum.substr(0, 40);
    out->product = s.hdr.product;
    return true;
}

bool write_editions(const std::string &path, const std::vector<edition_disc> &discs) {
    std::string text = "# test editions\n";
    for (const edition_disc &d : discs) text += d.id + " " + d.product + " " + d.sha1 + "\n";
    return testkit::write_file(path, text);
}

std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

} // namespace pipefix
