# Script mode: writes ${OUTDIR}/${NAMESPACE}.h and .cpp from the regular files of ${FOLDER}
# (hidden files skipped, sorted by name).
cmake_minimum_required(VERSION 3.22)
file(GLOB entries ${FOLDER}/*)
list(SORT entries)

set(names)
set(decls "")
set(defs "")
set(rows "")
set(ids "")
set(leaves "")
set(count 0)
foreach(entry ${entries})
    get_filename_component(leaf ${entry} NAME)
    if(IS_DIRECTORY ${entry} OR leaf MATCHES "^\\.")
        continue()
    endif()
    if(leaf MATCHES "[\"\\\\]")
        message(FATAL_ERROR "${entry}: quotes and backslashes cannot stand in a data file name")
    endif()
    # blanks and full stops become underscores, anything else that cannot be in an
    # identifier is dropped, a leading digit gets an underscore in front
    string(REGEX REPLACE "[ .]" "_" id "${leaf}")
    string(REGEX REPLACE "[^A-Za-z0-9_]" "" id "${id}")
    if(id MATCHES "^[0-9]")
        set(id "_${id}")
    endif()
    if(id STREQUAL "")
        message(FATAL_ERROR "${entry}: the file name gives no resource name")
    endif()
    list(FIND names ${id} clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${entry}: resource name ${id} is taken by another file")
    endif()
    list(APPEND names ${id})

    file(SIZE ${entry} size)
    file(READ ${entry} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){20})" "\\1\n" bytes "${bytes}")
    string(APPEND decls "extern const char* const ${id};\nconstexpr int ${id}Size = ${size};\n")
    # one zero byte after the data, not counted, so texts are also C strings
    string(APPEND defs "static const unsigned char ${id}Bytes[] = {\n${bytes}0x00};\nconst char* const ${id} = reinterpret_cast<const char*>(${id}Bytes);\n\n")
    string(APPEND rows "    {\"${id}\", \"${leaf}\", reinterpret_cast<const char*>(${id}Bytes), ${size}},\n")
    string(APPEND ids "    \"${id}\",\n")
    string(APPEND leaves "    \"${leaf}\",\n")
    math(EXPR count "${count} + 1")
endforeach()

if(count EQUAL 0)
    set(rows "    {nullptr, nullptr, nullptr, 0},\n")
    set(ids "    nullptr,\n")
    set(leaves "    nullptr,\n")
endif()

set(header "// Generated from ${FOLDER}; do not edit.
#pragma once

namespace ${NAMESPACE}
{
${decls}
// Bytes of the resource of that name, or null (size 0) for an unknown or empty name.
const char* getNamedResource(const char* resourceName, int& dataSizeInBytes);
// The file a resource came from, or null.
const char* getNamedResourceOriginalFilename(const char* resourceName);

constexpr int namedResourceListSize = ${count};
// Parallel tables in the same order: resource names and their file names.
extern const char* const namedResourceList[];
extern const char* const originalFilenames[];
} // namespace ${NAMESPACE}
")

set(source "// Generated from ${FOLDER}; do not edit.
#include \"${NAMESPACE}.h\"

#include <foundation/EmbeddedResource.h>

namespace ${NAMESPACE}
{
${defs}namespace
{
const selvaneamp::embedded::Resource resources[] = {
${rows}};
} // namespace

const char* const namedResourceList[] = {
${ids}};

const char* const originalFilenames[] = {
${leaves}};

const char* getNamedResource(const char* resourceName, int& dataSizeInBytes)
{
    const auto* r = selvaneamp::embedded::find(resources, namedResourceListSize, resourceName);
    dataSizeInBytes = r != nullptr ? r->size : 0;
    return r != nullptr ? r->data : nullptr;
}

const char* getNamedResourceOriginalFilename(const char* resourceName)
{
    const auto* r = selvaneamp::embedded::find(resources, namedResourceListSize, resourceName);
    return r != nullptr ? r->fileName : nullptr;
}
} // namespace ${NAMESPACE}
")

file(MAKE_DIRECTORY ${OUTDIR})
file(WRITE ${OUTDIR}/${NAMESPACE}.h "${header}")
file(WRITE ${OUTDIR}/${NAMESPACE}.cpp "${source}")
