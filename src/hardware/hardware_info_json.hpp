#pragma once
// Reading the device tree from the workstation's JSON. Strict, unlike most records: every member of
// every structure is required (a list may be empty), because a potentiostat without its ranges or a
// path without its url cannot be used safely. Keys naming no member are ignored; the first failure
// in member order ends the whole reading with boost::system::system_error carrying Boost.JSON's
// code (not_object, size_mismatch, not_array, not_string, not_number, not_exact, not_bool). Only
// the workstation record is lenient: any value reads, a malformed one as the default record.
// There is no writer; the device tree only ever travels from the workstation to the client.

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>

#include "hardware/hardware_info.hpp"

GainRange tag_invoke(boost::json::value_to_tag<GainRange>, const boost::json::value& in);
FilterRange tag_invoke(boost::json::value_to_tag<FilterRange>, const boost::json::value& in);
PathInfo tag_invoke(boost::json::value_to_tag<PathInfo>, const boost::json::value& in);
CurrentRange tag_invoke(boost::json::value_to_tag<CurrentRange>, const boost::json::value& in);
VoltageRange tag_invoke(boost::json::value_to_tag<VoltageRange>, const boost::json::value& in);
BandwidthRange tag_invoke(boost::json::value_to_tag<BandwidthRange>, const boost::json::value& in);
ComplianceRange tag_invoke(boost::json::value_to_tag<ComplianceRange>, const boost::json::value& in);
PotentiostatInfo tag_invoke(boost::json::value_to_tag<PotentiostatInfo>, const boost::json::value& in);
CardInfo tag_invoke(boost::json::value_to_tag<CardInfo>, const boost::json::value& in);
HardwareInfo tag_invoke(boost::json::value_to_tag<HardwareInfo>, const boost::json::value& in);
