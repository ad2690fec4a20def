#pragma once
// Light forward declarations of the JSON types that request parameters write and read,
// so that headers need not include the whole JSON library.
#include <rapidjson/fwd.h>

using CloudJsonWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<char>, rapidjson::UTF8<char>,
                                          rapidjson::CrtAllocator, 0u>;
using CloudJsonValue = rapidjson::Value;
