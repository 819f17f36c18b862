#include "import/StreamedStrings.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <utility>

#include "import/HandOver.h"
#include "import/SheetReader.h"
#include "import/SheetScanner.h"
#include "import/StringItems.h"
#include "import/StringUses.h"

namespace importing {

namespace {

// Pieces of the table read ahead of the sheet's rows (about a thousand
// strings each).
constexpr std::size_t kPiecesAhead = 3;

}  // namespace

struct StreamedStrings::Piece {
    StringTable strings;
    bool last = false;    // the table ends with this piece
    bool giveUp = false;  // not the scanner's shape: to be read otherwise
    std::exception_ptr failure;
};

// The table read a piece of its XML at a time by the scanner, on a thread
// of its own or in the caller's.
struct StreamedStrings::Pieces {
    Pieces(SheetInput& input, bool ahead) : input_(input), items_(staging_, 0), scanner_(items_) {
        if (ahead) {
            ahead_ = std::make_unique<HandOver<Piece>>(kPiecesAhead, [this](Piece& piece) { return fill(piece); });
            ahead_->start();
        }
    }

    // The next piece in the place of `piece`, whose storage is reused.
    void take(Piece& piece) {
        if (ahead_) ahead_->take(piece);
        else fill(piece);
    }

private:
    bool fill(Piece& piece) {
        staging_.bytes.clear();
        staging_.ends.clear();
        piece.failure = nullptr;
        piece.giveUp = false;
        try {
            const auto result = buffer_.scanNext(scanner_, [this](char* into, std::size_t room) {
                return input_.read(into, room);
            });
            piece.last = result != SheetScanner<StringItems>::Result::More;
            piece.giveUp = result == SheetScanner<StringItems>::Result::GiveUp;
        } catch (...) {
            piece.failure = std::current_exception();
            piece.last = true;
        }
        std::swap(piece.strings, staging_);
        return !piece.last;
    }

    SheetInput& input_;
    StringTable staging_;
    StringItems items_;
    SheetScanner<StringItems> scanner_;
    ScanBuffer buffer_;
    // Declared last: its thread stops before the members it uses go.
    std::unique_ptr<HandOver<Piece>> ahead_;
};

// The strings waiting for a use, by number: their bytes one after another
// (those used up left as gaps until they are a third), found through open
// addressing on the number.
class StreamedStrings::Held {
public:
    std::size_t size() const { return size_; }

    void add(std::uint32_t index, std::string_view text, std::uint8_t left) {
        if (bytes_.size() > live_ + live_ / 2 + kFewBytes) compact();
        if (bytes_.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
        if (4 * (size_ + 1) > 3 * slots_.size()) grow();
        Slot& slot = slots_[free(index)];
        slot = {index + 1, static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(text.size()), left};
        bytes_.append(text);
        live_ += text.size();
        ++size_;
    }

    // The string's text and its uses still to come, or nothing when it is
    // not held.
    std::uint8_t* find(std::uint32_t index, std::string_view& text) {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = home(index);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[i];
            if (slot.index == 0) return nullptr;
            if (slot.index == index + 1) {
                text = std::string_view(bytes_).substr(slot.begin, slot.length);
                return &slot.left;
            }
        }
    }

    // Forgets a held string; its bytes stay until the next compact().
    void remove(std::uint32_t index) {
        std::size_t i = home(index);
        while (slots_[i].index != index + 1) i = (i + 1) & (slots_.size() - 1);
        live_ -= slots_[i].length;
        --size_;
        // The slots after it in its run move back where a lookup finds them.
        for (std::size_t j = (i + 1) & (slots_.size() - 1); slots_[j].index != 0; j = (j + 1) & (slots_.size() - 1)) {
            const std::size_t h = home(slots_[j].index - 1);
            // Whether h lies cyclically in (i, j]: then the slot stays.
            const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
            if (stays) continue;
            slots_[i] = slots_[j];
            i = j;
        }
        slots_[i] = Slot{};
    }

private:
    struct Slot {
        std::uint32_t index = 0;  // the string's number + 1; 0: free
        std::uint32_t begin = 0;
        std::uint32_t length = 0;
        std::uint8_t left = 0;  // its uses still to come
    };
    static constexpr std::size_t kFewBytes = 64 * 1024;
    static constexpr std::size_t kFewestSlots = 1024;

    std::size_t home(std::uint32_t index) const {
        return static_cast<std::size_t>((index * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    std::size_t free(std::uint32_t index) const {
        std::size_t i = home(index);
        while (slots_[i].index != 0) i = (i + 1) & (slots_.size() - 1);
        return i;
    }
    void grow() {
        std::vector<Slot> old(slots_.empty() ? kFewestSlots : 2 * slots_.size());
        old.swap(slots_);
        shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(slots_.size()));
        for (const Slot& slot : old) {
            if (slot.index != 0) slots_[free(slot.index - 1)] = slot;
        }
    }
    // The bytes of the strings still held moved together, in place, in the
    // order they lie.
    void compact() {
        std::vector<Slot*> held;
        held.reserve(size_);
        for (Slot& slot : slots_) {
            if (slot.index != 0) held.push_back(&slot);
        }
        std::sort(held.begin(), held.end(), [](const Slot* a, const Slot* b) { return a->begin < b->begin; });
        std::uint32_t end = 0;
        for (Slot* slot : held) {
            std::memmove(bytes_.data() + end, bytes_.data() + slot->begin, slot->length);
            slot->begin = end;
            end += slot->length;
        }
        bytes_.resize(end);
    }

    std::string bytes_;
    std::size_t live_ = 0;  // bytes of the strings held
    std::vector<Slot> slots_;
    unsigned shift_ = 64;
    std::size_t size_ = 0;
};

StreamedStrings::StreamedStrings(SheetInput& input, std::uint64_t xmlSize,
                                 std::optional<std::vector<std::uint8_t>> uses, bool ahead)
    : input_(input), xmlSize_(xmlSize), holdAll_(!uses), strings_(uses ? uses->size() : 0),
      pieces_(std::make_unique<Pieces>(input, ahead)), piece_(std::make_unique<Piece>()),
      held_(std::make_unique<Held>()) {
    for (std::size_t at = 0; at < strings_; at += kUseBlock) {
        const std::size_t n = std::min<std::size_t>(kUseBlock, strings_ - at);
        uses_.push_back(std::make_unique<std::uint8_t[]>(kUseBlock));
        std::copy_n(uses->data() + at, n, uses_.back().get());
    }
}

StreamedStrings::~StreamedStrings() = default;

std::uint8_t* StreamedStrings::usesOf(std::uint64_t index) const {
    if (holdAll_) return &many_;
    if (index >= strings_) return nullptr;
    return &uses_[static_cast<std::size_t>(index / kUseBlock)][static_cast<std::size_t>(index % kUseBlock)];
}

std::size_t StreamedStrings::held() const {
    if (whole_) return 0;
    std::size_t waiting = held_->size();
    for (std::uint64_t i = first_; i < read_; ++i) {
        const std::uint8_t* left = usesOf(i);
        waiting += left && *left != 0;
    }
    return waiting;
}

bool StreamedStrings::lookUp(std::uint64_t index, std::string_view& text) {
    if (!whole_) {
        while (index >= read_ && !end_) {
            if (!readPiece()) break;
        }
    }
    if (!whole_) {
        if (index >= read_) return false;  // the table ended before it
        if (index >= first_) {
            // Most strings are used in the piece they came in, most of them once.
            std::uint8_t* left = usesOf(index);
            if (left && *left != 0) {
                text = piece_->strings.at(static_cast<std::size_t>(index - first_));
                if (*left != kManyUses) --*left;
                return true;
            }
        } else if (std::uint8_t* left = held_->find(static_cast<std::uint32_t>(index), text)) {
            if (*left != kManyUses && --*left == 0) held_->remove(static_cast<std::uint32_t>(index));
            return true;
        }
        readWhole();
    }
    return whole_->lookUp(index, text);
}

bool StreamedStrings::readPiece() {
    Piece& piece = *piece_;
    // The strings of the last piece still to be used wait for their uses.
    for (std::uint64_t i = first_; i < read_; ++i) {
        const std::uint8_t* left = usesOf(i);
        if (left && *left != 0)
            held_->add(static_cast<std::uint32_t>(i), piece.strings.at(static_cast<std::size_t>(i - first_)), *left);
    }
    first_ = read_;
    for (std::size_t block = 0; block < uses_.size() && (block + 1) * kUseBlock <= first_; ++block) uses_[block].reset();
    pieces_->take(piece);
    if (piece.failure) std::rethrow_exception(piece.failure);
    if (piece.giveUp) {
        readWhole();
        return false;
    }
    read_ += piece.strings.size();
    end_ = piece.last;
    return true;
}

void StreamedStrings::readWhole() {
    pieces_.reset();  // its thread stops reading the input
    piece_.reset();
    held_.reset();
    uses_.clear();
    input_.rewind();
    auto table = std::make_unique<StringTable>();
    readSharedStrings(input_, *table, xmlSize_);
    whole_ = std::move(table);
}

}  // namespace importing
