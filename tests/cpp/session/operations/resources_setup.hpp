#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "session/resource.hpp"
#include "support/session/fake_resource_store.hpp"
#include "support/session/session_fixture.hpp"

// A connected client session whose peer answers resource requests from a FakeResourceStore.
// Pieces of several hundred kilobytes go through base64 and JSON both ways, which on a loaded
// machine under a sanitizer can take longer than the session's default request limit: the limit
// is generous here, and the cases about time limits set their own.
struct ResourceSetup : FakeSessionSetup {
    std::shared_ptr<FakeResourceStore> store = FakeResourceStore::attachTo(*peer);
    ResourceSetup() {
        session->setRequestTimeout(std::chrono::seconds(30));
        EXPECT_EQ(session->connect(), ErrorObject{});
    }
};

inline ResourceInfo resourceInfo(std::string id, ResourceTypeEnum type, std::string name = "stored.bin") {
    ResourceInfo info;
    info.resource_id = std::move(id);
    info.type = type;
    info.name = std::move(name);
    return info;
}

// `count` bytes of every value, in an order that a shifted or repeated piece would break.
inline std::string patternBytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

inline std::vector<char> asVector(const std::string& bytes) {
    return std::vector<char>(bytes.begin(), bytes.end());
}

// A fresh directory under /tmp, removed with everything in it at the end of the test.
struct TemporaryDirectory {
    std::filesystem::path path;
    TemporaryDirectory() {
        std::string pattern = "/tmp/vl-resources-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
};
