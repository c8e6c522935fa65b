// Stands in for QPDF's JSON.hh in the clang fuzz build.
//
// The real header keeps a std::vector<JSON> inside JSON itself; clang instantiates libstdc++'s
// C++20 constexpr vector destructor while JSON is still incomplete and rejects it. The headers
// this program includes only declare functions returning JSON, which a forward declaration
// serves; nothing here calls them.
#ifndef JSON_HH
#define JSON_HH

class JSON;

#endif
