/*
 * Drives a session's create, append, delete, list and info calls against a fake workstation and
 * checks both what was sent and what the caller gets back. A typical test builds a ResourceSetup,
 * fills its store with put() or installs an intercept, makes the call, then reads the recorded
 * requests. An intercept that returns a reply answers in place of the store, while std::nullopt
 * hands the request on to it; intercepted requests are recorded either way. The parameterized
 * suites keep their inputs and expected outcomes in tables, so most new cases need only a new row.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>

#include "resources_setup.hpp"
#include "support/naming/case_name.hpp"

namespace json = boost::json;

namespace {

// The wire form of the refusal that workstationErrorObject() expects on the client side. Code and
// message must be changed in both together, or each refusal test fails on the comparison.
json::object workstationError() {
    return json::object{{"number", 0x20000},
                        {"code", "RESOURCE_CREATION_FAILED"},
                        {"message", "storage full"},
                        {"message_parameters", json::array{}}};
}

ErrorObject workstationErrorObject() {
    return ErrorObject(ErrorCodeEnum::RESOURCE_CREATION_FAILED, "storage full");
}

// Expected when a create reply was successful but holds no usable resource. The second text is the
// parameter for {0}, so it has to match as well as the format.
ErrorObject incomplete() {
    return ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "incomplete json object received");
}

// ---- create ----

TEST(ResourceCreate, SendsNameAndReturnsTheCreatedResource) {
    ResourceSetup setup;
    const auto created = setup.session->createResource(ResourceTypeEnum::WAVE, "sine.wav");
    ASSERT_TRUE(created.has_value()) << created.error().getMessageFormatted();
    EXPECT_TRUE(created->isValid());
    EXPECT_EQ(created->getId(), "res-1");
    EXPECT_EQ(created->getType(), ResourceTypeEnum::WAVE);
    EXPECT_EQ(created->getName(), "sine.wav");

    // at(0) throws when nothing was recorded, which fails the test instead of reading past the
    // end.
    const json::object request = setup.store->requests().at(0);
    // Ends the test on a wrong count, because the iterator below is advanced twice without
    // checking for the end.
    ASSERT_EQ(request.size(), 3u);
    auto key = request.begin();
    EXPECT_EQ(key->key(), "do");
    EXPECT_EQ(key->value(), "/WAVE/create");
    // The increment moves the iterator on for the following line too, so these checks must stay in
    // this order. Boost.JSON keeps insertion order here, which makes this a check of the key order
    // on the wire.
    EXPECT_EQ((++key)->key(), "name");
    EXPECT_EQ(key->value(), "sine.wav");
    EXPECT_EQ((++key)->key(), "request_id");
}

struct CreateFailureCase {
    const char* name;
    // An empty object is not the same as an empty optional: json::object{} gives a successful
    // reply without "resource", std::nullopt gives a refusal.
    std::optional<json::object> reply;  // the reply's extra keys, or a failed reply when empty
    ErrorObject expected;
};

class ResourceCreateFailure : public testing::TestWithParam<CreateFailureCase> {};

// A refused or unusable creation is an error, never a Resource without an id passed off as made.
TEST_P(ResourceCreateFailure, ReportsTheReason) {
    ResourceSetup setup;
    const CreateFailureCase& c = GetParam();
    // The captured reference points at the suite's parameter, which outlives the test body, so the
    // row isn't copied.
    setup.store->setIntercept([&c](const std::string&, const json::object& request) {
        return c.reply ? FakePeer::successReply(request, *c.reply) : FakePeer::failedReply(request, workstationError());
    });
    const auto created = setup.session->createResource(ResourceTypeEnum::FIRMWARE_UPDATE, "fw");
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), c.expected);
}

// Only the first row is refused by the peer. The other three are successful replies that the
// client itself must reject: no "resource", a string in its place, and an object that has a name
// but no "resource_id".
INSTANTIATE_TEST_SUITE_P(
    ResourceCreate, ResourceCreateFailure,
    testing::Values(CreateFailureCase{"RefusedByWorkstation", std::nullopt, workstationErrorObject()},
                    CreateFailureCase{"ResourceMissing", json::object{}, incomplete()},
                    CreateFailureCase{"ResourceNotAnObject", json::object{{"resource", "res-1"}}, incomplete()},
                    CreateFailureCase{"ResourceWithoutId", json::object{{"resource", {{"name", "fw"}}}}, incomplete()}),
    ByRowName{});

// Uses the plain FakeSessionSetup, whose session has no connection here. The call must fail before
// it reaches the peer, hence the check that nothing at all was sent.
TEST(ResourceCreate, WithoutConnectionNothingIsSent) {
    FakeSessionSetup setup;
    const auto created = setup.session->createResource(ResourceTypeEnum::WAVE, "x");
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().getErrorCodeEnum(), ErrorCodeEnum::CONNECTION_NOT_ESTABLISHED);
    EXPECT_TRUE(setup.peer->sent().empty());
}

// ---- append ----

struct AppendCase {
    const char* name;
    std::size_t size;
    // The number of entries is also the expected number of requests, so an empty list means that
    // nothing may be sent.
    std::vector<std::size_t> pieceLengths;  // base64 characters per "/append"
};

class ResourceAppend : public testing::TestWithParam<AppendCase> {};

TEST_P(ResourceAppend, CutsIntoPiecesOfAtMostTheChunkLimit) {
    ResourceSetup setup;
    // The resource starts with empty content, so what the store holds at the end comes from the
    // appended pieces alone.
    setup.store->put(resourceInfo("w1", ResourceTypeEnum::WAVE), "");
    const std::string content = patternBytes(GetParam().size);
    EXPECT_EQ(setup.session->appendToResource(Resource("w1", ResourceTypeEnum::WAVE), asVector(content)),
              ErrorObject{});

    const auto requests = setup.store->requests();
    // Must stop the test on a mismatch, since the loop indexes pieceLengths by the request's
    // position.
    ASSERT_EQ(requests.size(), GetParam().pieceLengths.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].at("do"), "/WAVE/append");
        EXPECT_EQ(requests[i].at("resource_id"), "w1");
        EXPECT_EQ(requests[i].at("data").as_string().size(), GetParam().pieceLengths[i]);
    }
    // Lengths alone would not reveal swapped or damaged pieces; comparing the joined content does.
    EXPECT_EQ(setup.store->find("w1")->content, content);
}

// Pieces are cut at 393216 raw bytes, which base64 turns into 393216 / 3 * 4 = 524288 characters.
// A million bytes give two full pieces and 213568 bytes over; these fill 71190 groups of three,
// the last one partly, so 284760 characters. One byte still takes a whole group of 4.
INSTANTIATE_TEST_SUITE_P(ResourceAppend, ResourceAppend,
                         testing::Values(AppendCase{"EmptySendsNothing", 0, {}}, AppendCase{"OneByte", 1, {4}},
                                         AppendCase{"ExactlyOnePiece", 393216, {524288}},
                                         AppendCase{"OneByteMore", 393217, {524288, 4}},
                                         AppendCase{"AMillionBytes", 1000000, {524288, 524288, 284760}}),
                         ByRowName{});

// 393217 bytes leave one byte for the second piece. A single byte encodes to two characters plus
// "==", so each piece is encoded on its own with its own padding.
TEST(ResourceAppend, SecondPieceOfOneByteIsPadded) {
    ResourceSetup setup;
    setup.store->put(resourceInfo("w1", ResourceTypeEnum::WAVE), "");
    ASSERT_EQ(setup.session->appendToResource(Resource("w1", ResourceTypeEnum::WAVE), asVector(patternBytes(393217))),
              ErrorObject{});
    const std::string last(setup.store->requests().at(1).at("data").as_string());
    EXPECT_TRUE(last.ends_with("==")) << last;
}

TEST(ResourceAppend, FirstRefusedPieceEndsTheUpload) {
    ResourceSetup setup;
    setup.store->put(resourceInfo("w1", ResourceTypeEnum::WAVE), "");
    // The intercept is stored as a copy, so the counter is shared through a pointer rather than
    // held by value.
    auto appends = std::make_shared<int>(0);
    setup.store->setIntercept(
        [appends](const std::string& verb, const json::object& request) -> std::optional<json::object> {
            // The verb is tested first, so only appends are counted. The first one falls through
            // to the store and the second is refused.
            if (verb == "append" && ++*appends == 2) return FakePeer::failedReply(request, workstationError());
            return std::nullopt;
        });
    // The content fills exactly three pieces. With the second refused the third must not go out,
    // which leaves two requests, and the peer's error is returned as the result.
    EXPECT_EQ(setup.session->appendToResource(Resource("w1", ResourceTypeEnum::WAVE),
                                              asVector(patternBytes(3 * Resource::DATA_CHUNK_SIZE_LIMIT))),
              workstationErrorObject());
    EXPECT_EQ(setup.store->requests().size(), 2u);
}

// ---- delete, list, info ----

TEST(ResourceDelete, SuccessAndRefusal) {
    ResourceSetup setup;
    setup.store->put(resourceInfo("d1", ResourceTypeEnum::DEBUG_INFO), "x");
    EXPECT_EQ(setup.session->deleteResource(Resource("d1", ResourceTypeEnum::DEBUG_INFO)), ErrorObject{});
    EXPECT_FALSE(setup.store->find("d1").has_value());
    EXPECT_EQ(setup.store->requests().at(0).at("do"), "/DEBUG_INFO/delete");
    // Gone now: the workstation's error comes back as it is.
    EXPECT_EQ(setup.session->deleteResource(Resource("d1", ResourceTypeEnum::DEBUG_INFO)).getErrorCodeEnum(),
              ErrorCodeEnum::ID_NOT_FOUND);
}

// "j2" is stored before "j1", so the expected order is that of the reply and not one sorted by id.
// The WAVE resource between them must not show up.
TEST(ResourceList, ListsTheResourcesOfTheTypeInOrder) {
    ResourceSetup setup;
    setup.store->put(resourceInfo("j2", ResourceTypeEnum::JOB_RESULT, "second"), "ab");
    setup.store->put(resourceInfo("w1", ResourceTypeEnum::WAVE), "");
    setup.store->put(resourceInfo("j1", ResourceTypeEnum::JOB_RESULT, "first"), "abc");
    const auto list = setup.session->getResourceList(ResourceTypeEnum::JOB_RESULT);
    ASSERT_TRUE(list.has_value());
    // Guards the element accesses below. The size of 2 expected for the first entry is the length
    // of "ab".
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].getId(), "j2");
    EXPECT_EQ((*list)[0].getName(), "second");
    EXPECT_EQ((*list)[0].getSize(), 2u);
    EXPECT_EQ((*list)[1].getId(), "j1");
    const json::object request = setup.store->requests().at(0);
    EXPECT_EQ(request.at("do"), "/JOB_RESULT/list");
    EXPECT_EQ(request.size(), 2u);  // "do" and "request_id"
}

struct ListReplyCase {
    const char* name;
    json::object extra;
    std::vector<std::string> ids;
};

class ResourceListReply : public testing::TestWithParam<ListReplyCase> {};

TEST_P(ResourceListReply, ReadsWhatTheReplyHolds) {
    ResourceSetup setup;
    // No capture is needed, because GetParam() is a static member of the fixture.
    setup.store->setIntercept([](const std::string&, const json::object& request) {
        return FakePeer::successReply(request, GetParam().extra);
    });
    const auto list = setup.session->getResourceList(ResourceTypeEnum::WAVE);
    ASSERT_TRUE(list.has_value());
    std::vector<std::string> ids;
    for (const Resource& r : *list) ids.push_back(r.getId());
    EXPECT_EQ(ids, GetParam().ids);
}

// A missing or wrongly typed "resources" counts as an empty list, not as an error. A bad element
// keeps its place: the 5 after "a" becomes a resource with an empty id, so the result has two
// entries.
INSTANTIATE_TEST_SUITE_P(ResourceList, ResourceListReply,
                         testing::Values(ListReplyCase{"ResourcesAnObject", {{"resources", json::object{}}}, {}},
                                         ListReplyCase{"ResourcesMissing", {}, {}},
                                         ListReplyCase{
                                             "ElementNotAnObjectIsAnEmptyResource",
                                             {{"resources", json::array{json::object{{"resource_id", "a"}}, 5}}},
                                             {"a", ""}}),
                         ByRowName{});

TEST(ResourceList, RefusalAndConversionFailure) {
    ResourceSetup setup;
    setup.store->setIntercept([](const std::string&, const json::object& request) {
        return FakePeer::failedReply(request, workstationError());
    });
    const auto refused = setup.session->getResourceList(ResourceTypeEnum::WAVE);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), workstationErrorObject());

    // Replaces the first intercept. A size of -1 is a number but cannot become an unsigned one,
    // and this failure reaches the caller as an exception instead of an error value.
    setup.store->setIntercept([](const std::string&, const json::object& request) {
        return FakePeer::successReply(request,
                                      {{"resources", json::array{json::object{{"resource_id", "a"}, {"size", -1}}}}});
    });
    EXPECT_THROW((void)setup.session->getResourceList(ResourceTypeEnum::WAVE), boost::system::system_error);
}

TEST(ResourceInfoRefresh, ReplacesTheWholeInformation) {
    ResourceSetup setup;
    ResourceInfo stored = resourceInfo("c1", ResourceTypeEnum::CALIB_MESH, "mesh");
    stored.sub_type = ResourceSubTypeEnum::VORLAN_QRB;
    stored.updated = "later";
    setup.store->put(stored, "12345");
    // Starts with nothing but id and type, so the name, size, date and sub type checked below can
    // only come from the reply. The size of 5 is the length of the stored "12345".
    Resource resource("c1", ResourceTypeEnum::CALIB_MESH);
    EXPECT_EQ(setup.session->getUpdatedResourceInfo(resource), ErrorObject{});
    EXPECT_EQ(resource.getName(), "mesh");
    EXPECT_EQ(resource.getSize(), 5u);
    EXPECT_EQ(resource.getLastUpdatedDate(), "later");
    EXPECT_EQ(resource.info.sub_type, ResourceSubTypeEnum::VORLAN_QRB);
    EXPECT_EQ(setup.store->requests().at(0).at("do"), "/CALIB_MESH/info");
}

struct InfoFailureCase {
    const char* name;
    json::object extra;
    ErrorObject expected;
};

class ResourceInfoFailure : public testing::TestWithParam<InfoFailureCase> {};

// The name "mine" is set only on the client. If the call wrote to the resource before it had
// checked the reply, this name would be lost.
TEST_P(ResourceInfoFailure, LeavesTheResourceUnchanged) {
    ResourceSetup setup;
    setup.store->setIntercept([](const std::string&, const json::object& request) {
        return FakePeer::successReply(request, GetParam().extra);
    });
    Resource resource("c1", ResourceTypeEnum::CALIB_MESH);
    resource.info.name = "mine";
    EXPECT_EQ(setup.session->getUpdatedResourceInfo(resource), GetParam().expected);
    EXPECT_EQ(resource.getId(), "c1");
    EXPECT_EQ(resource.getName(), "mine");
}

// The first row carries a complete resource with a different id, which must be rejected before its
// name "x" is taken over. The other two expect PROPERTY_OBJECT_MISSING, whereas a create reply
// with the same defect gives JSON_MALFORMED.
INSTANTIATE_TEST_SUITE_P(
    ResourceInfoRefresh, ResourceInfoFailure,
    testing::Values(InfoFailureCase{"AnotherResource",
                                    {{"resource", {{"resource_id", "other"}, {"name", "x"}}}},
                                    ErrorObject(ErrorCodeEnum::JSON_MALFORMED, "json malformed: {0}", "resource")},
                    InfoFailureCase{"ResourceMissing",
                                    {},
                                    ErrorObject(ErrorCodeEnum::PROPERTY_OBJECT_MISSING,
                                                "property '{0}' missing or not an object", "resource")},
                    InfoFailureCase{"ResourceNotAnObject",
                                    {{"resource", json::array{}}},
                                    ErrorObject(ErrorCodeEnum::PROPERTY_OBJECT_MISSING,
                                                "property '{0}' missing or not an object", "resource")}),
    ByRowName{});

// ---- a type without a wire name ----

TEST(ResourceType, UnknownTypeSendsNothing) {
    ResourceSetup setup;
    // The value 7 has to stay without a wire name; the error reports it as the text "7".
    const auto bogus = static_cast<ResourceTypeEnum>(7);
    const ErrorObject unknown(ErrorCodeEnum::TYPE_NAME_UNKNOWN, "{0} of type name {1} unknown", "resource", "7");
    const Resource resource("x", bogus);
    std::vector<char> out;
    std::string full;
    // A separate copy, because the info and full retrieval calls write to the resource they are
    // given.
    Resource refreshed = resource;

    EXPECT_EQ(setup.session->createResource(bogus, "n").error(), unknown);
    EXPECT_EQ(setup.session->getResourceList(bogus).error(), unknown);
    EXPECT_EQ(setup.session->appendToResource(resource, {'a'}), unknown);
    EXPECT_EQ(setup.session->retrieveResource(resource, out, 0, 0), unknown);
    EXPECT_EQ(setup.session->deleteResource(resource), unknown);
    EXPECT_EQ(setup.session->getUpdatedResourceInfo(refreshed), unknown);
    // With size 0 the full retrieval would first refresh the information and fail there. A known
    // size makes it reach the type check of the download itself.
    refreshed.info.size = 3;
    EXPECT_EQ(setup.session->retrieveFullResource(refreshed, full, 0), unknown);
    EXPECT_TRUE(setup.peer->sent().empty());
}

}  // namespace
