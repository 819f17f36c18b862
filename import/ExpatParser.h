#pragma once
// An expat parser for UTF-8 with a handler's element and text callbacks.
#include <expat.h>

#include <new>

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

}  // namespace importing
