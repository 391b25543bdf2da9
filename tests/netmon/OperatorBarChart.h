// A chart reply of two operators over two cities, as the operator charts ask for.
#pragma once

#include <nlohmann/json.hpp>

namespace qvtest {

inline const nlohmann::ordered_json& operatorBarChart() {
    static const nlohmann::ordered_json reply = {
        {"status", 200},
        {"data",
         {{"type", "bar"},
          {"chart",
           {{"series",
             {{{"name", "电信"}, {"data", {{{"x", "0.9"}, {"y", "北京"}}, {{"x", "1.2"}, {"y", "上海"}}}}},
              {{"name", "联通"}, {"data", {{{"x", "1.1"}, {"y", "北京"}}, {{"x", "0.7"}, {"y", "上海"}}}}}}},
            {"yAxis", {{{"tickUnit", "s"}}}}}}}}};
    return reply;
}

}  // namespace qvtest
