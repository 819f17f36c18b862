#pragma once
// A part's XML handed to its reader at most a fixed number of bytes at a
// time, as an unpacked member comes in pieces; it counts its rewinds.
#include <algorithm>
#include <string>

#include "import/SheetReader.h"

namespace testing_support {

class PiecesInput : public importing::SheetInput {
public:
    PiecesInput(std::string xml, std::size_t piece) : xml_(std::move(xml)), piece_(piece) {}
    std::size_t read(char* into, std::size_t room) override {
        const std::size_t n = std::min({room, piece_, xml_.size() - at_});
        std::copy_n(xml_.data() + at_, n, into);
        at_ += n;
        return n;
    }
    void rewind() override {
        at_ = 0;
        ++rewinds;
    }
    int rewinds = 0;

private:
    std::string xml_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

}  // namespace testing_support
