// tarnrc: the symbol and text of a return code. rc is its input and comes back as it went in.
#include "client/api/fields.h"
#include "client/api/frame.h"
#include "tarncl.h"

extern "C" void tarnrc(std::int16_t* rc, char* symbol, char* descr) {
  api::RunVerb({"tarnrc", __FILE__, __LINE__, true}, rc, {{"rc", APITRACE::kShort, rc}},
               {{"symbol", APITRACE::kFixed, symbol, api::kSymbolWidth},
                {"descr", APITRACE::kFixed, descr, api::kDescrWidth}},
               [&](api::Frame&) { api::DescribeReturnCode(*rc, symbol, descr); });
}
