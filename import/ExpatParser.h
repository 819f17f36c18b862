#pragma once
// An expat parser for UTF-8, and one that hands its elements on to the same
// classes the worksheet scanner hands them to.
#include <expat.h>

#include <new>
#include <optional>
#include <string_view>

#include "import/SheetRows.h"

namespace importing {

class ExpatParser {
public:
    template <class Handler>
    explicit ExpatParser(Handler* handler) : parser_(XML_ParserCreate("UTF-8")) {
        if (!parser_) throw std::bad_alloc();
        XML_SetUserData(parser_, handler);
        XML_SetElementHandler(parser_, &Handler::started, &Handler::ended);
        XML_SetCharacterDataHandler(parser_, &Handler::characters);
    }
    ~ExpatParser() { XML_ParserFree(parser_); }
    ExpatParser(const ExpatParser&) = delete;
    ExpatParser& operator=(const ExpatParser&) = delete;
    operator XML_Parser() const { return parser_; }

private:
    XML_Parser parser_;
};

// expat's callbacks handed on to `Elements` (see SheetScanner).
template <class Elements>
class ExpatElements {
public:
    explicit ExpatElements(Elements& elements) : elements_(elements), parser_(this) {}

    // The next piece; false when expat or `Elements` found the XML wrong.
    bool parse(const char* data, std::size_t size, bool last) {
        return XML_Parse(parser_, data, static_cast<int>(size), last) == XML_STATUS_OK && !damaged_;
    }

    static void XMLCALL started(void* data, const XML_Char* name, const XML_Char** attributes) {
        static_cast<ExpatElements*>(data)->elements_.started(
            name, [attributes](std::string_view wanted) -> std::optional<std::string_view> {
                for (int i = 0; attributes[i]; i += 2) {
                    if (localName(attributes[i]) == wanted) return std::string_view(attributes[i + 1]);
                }
                return std::nullopt;
            });
    }
    static void XMLCALL ended(void* data, const XML_Char* name) {
        auto& e = *static_cast<ExpatElements*>(data);
        if (!e.elements_.ended(name)) {
            e.damaged_ = true;  // a callback must not throw
            XML_StopParser(e.parser_, XML_FALSE);
        }
    }
    static void XMLCALL characters(void* data, const XML_Char* text, int length) {
        static_cast<ExpatElements*>(data)->elements_.text(std::string_view(text, static_cast<std::size_t>(length)));
    }

private:
    Elements& elements_;
    bool damaged_ = false;
    ExpatParser parser_;
};

}  // namespace importing
