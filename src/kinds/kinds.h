#pragma once
// The enumerations of the workspace records. The variants stand in declaration order; that
// order is the index used wherever variants are compared or numbered, and the names below
// are the variants' text forms (JSON, debug text, readers).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace model {

// Order of rights, most first: a role earlier in the list may do everything a later one may.
enum class Role : uint8_t { Owner, Editor, Commenter, Viewer };
enum class NodeKind : uint8_t { Artboard, Frame, Text, Rect, Ellipse, Image };
enum class Layout : uint8_t { Free, Row, Column };
enum class Align : uint8_t { Start, Center, End };
enum class AuthorKind : uint8_t { Member, Client, Agent };
enum class FileKind : uint8_t { Design, Prototype };

inline constexpr std::array<std::string_view, 4> kRoleNames{"Owner", "Editor", "Commenter", "Viewer"};
inline constexpr std::array<std::string_view, 6> kNodeKindNames{"Artboard", "Frame", "Text",
                                                                "Rect",     "Ellipse", "Image"};
inline constexpr std::array<std::string_view, 3> kLayoutNames{"Free", "Row", "Column"};
inline constexpr std::array<std::string_view, 3> kAlignNames{"Start", "Center", "End"};
inline constexpr std::array<std::string_view, 3> kAuthorKindNames{"Member", "Client", "Agent"};
inline constexpr std::array<std::string_view, 2> kFileKindNames{"Design", "Prototype"};

// The variant's name ("Owner", "Artboard", ...).
constexpr std::string_view variant_name(Role v) { return kRoleNames[static_cast<size_t>(v)]; }
constexpr std::string_view variant_name(NodeKind v) { return kNodeKindNames[static_cast<size_t>(v)]; }
constexpr std::string_view variant_name(Layout v) { return kLayoutNames[static_cast<size_t>(v)]; }
constexpr std::string_view variant_name(Align v) { return kAlignNames[static_cast<size_t>(v)]; }
constexpr std::string_view variant_name(AuthorKind v) { return kAuthorKindNames[static_cast<size_t>(v)]; }
constexpr std::string_view variant_name(FileKind v) { return kFileKindNames[static_cast<size_t>(v)]; }

// The kind as people read it: "Artboard", "Frame", "Text", "Rectangle", "Ellipse" or "Image".
constexpr std::string_view kind_label(NodeKind v) { return v == NodeKind::Rect ? "Rectangle" : variant_name(v); }

}  // namespace model
