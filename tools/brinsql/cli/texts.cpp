// package and decode-item-key: the library's own texts and the item key of a statistics row.
#include "cli/command.h"
#include "decode.h"

namespace brinsql::tool {

Command package_command() {
  return {"package", "print the batch user package specification or body",
          [](CLI::App& cmd, const GlobalOptions& g) -> Handler {
            auto part = std::make_shared<std::string>();
            cmd.add_option("part", *part, "spec or body")->required();
            return [part, &g] {
              if (*part != "spec" && *part != "body") throw UsageError("package part must be spec or body");
              Library lib(library_path(g));
              for (const char* line : *part == "spec" ? lib.header() : lib.body()) std::fputs(line, stdout);
              return static_cast<int>(kExitOk);
            };
          }};
}

Command decode_item_key_command() {
  return {"decode-item-key", "the item key of a statistics row from its dimension and measure bitmaps",
          [](CLI::App& cmd, const GlobalOptions&) -> Handler {
            struct Bitmaps {
              std::string dimensions, measures;
            };
            auto o = std::make_shared<Bitmaps>();
            CLI::Option* dimensions = cmd.add_option("--dimensions", o->dimensions,
                                                     "the dimension bitmaps, joined, as hexadecimal digits");
            CLI::Option* measures = cmd.add_option("--measures", o->measures,
                                                   "the measure bitmaps, joined, as hexadecimal digits");
            return [o, dimensions, measures] {
              if (dimensions->count() == 0 && measures->count() == 0)
                throw UsageError("decode-item-key needs --dimensions HEX, --measures HEX or both");
              try {
                fmt::print("{}\n", item_key(o->dimensions, o->measures));
              } catch (const std::invalid_argument& e) {
                throw UsageError(std::string("not an item list: ") + e.what());
              } catch (const std::overflow_error& e) {
                throw UsageError(std::string("not an item list: ") + e.what());
              }
              return static_cast<int>(kExitOk);
            };
          }};
}

}  // namespace brinsql::tool
