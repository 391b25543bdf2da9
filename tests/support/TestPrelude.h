// Included ahead of every test source (not of tests/support's own sources): the
// test framework, the JSON library and the standard headers the tests use
// without naming them. Each test folder compiles as one unit, so this is parsed
// once a folder; a precompiled copy cost as much to load here as to parse.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
