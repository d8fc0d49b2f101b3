#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "platform/file_scope.hpp"

namespace quor {

/// One workspace on the recent list.
struct RecentEntry {
    /// The host's name for the entry: the page never names a workspace on the list by its path.
    std::string id;
    std::string path;
    /// When it was last opened: UTC, ISO 8601 with milliseconds.
    std::string opened_at;
};

/// How many workspaces the list keeps.
inline constexpr std::size_t recent_workspaces_kept = 8;

/// The workspaces opened last, newest first, kept by the host outside any workspace. With a file,
/// the list is shared by every running instance: each change reads the file, changes it and
/// replaces it whole under a lock, so two windows lose neither's entries. A file that cannot be
/// read counts as an empty list; a failed write is logged and loses only that change.
class RecentWorkspaces {
public:
    /// Told of each workspace recorded (the desktop's recently-used list).
    using Mirror = std::function<void(const std::string& path)>;

    /// The list in `file`, made with its folder on the first change; without a file, a list kept
    /// for the run only.
    explicit RecentWorkspaces(std::optional<std::filesystem::path> file, Mirror mirror = nullptr);

    /// Puts `path` first, opened now, keeping its id when it was on the list; the oldest beyond
    /// `recent_workspaces_kept` drop off.
    void record(const std::string& path);
    /// Takes the entry `id` off the list; false when it was not on it.
    bool remove(std::string_view id);
    std::vector<RecentEntry> entries() const;
    /// The path of the entry `id`, or nullopt when no entry has that id.
    std::optional<std::string> path_of(std::string_view id) const;

private:
    /// Applies `change` to the list under the file's lock and writes it back when it answers true.
    bool change(const std::function<bool(std::vector<RecentEntry>&)>& change);

    std::optional<std::filesystem::path> m_file;
    Mirror m_mirror;
    std::vector<RecentEntry> m_memory;
};

/// The type of a workspace file, as the desktop knows it.
inline constexpr const char* workspace_mime_type = "application/x-quor-workspace";

/// The name of the recent list's file in the per-user data folder.
inline constexpr const char* recent_workspaces_file_name = "recent-workspaces.json";

/// "recent:list" answers the entries, newest first, as {id, name, folder, openedAt, found}:
/// the file's name without ".quor", its folder with the home shortened to "~", and whether a
/// file is there now. "recent:open" {id} answers {path, found} and lets the file commands reach
/// that path for the rest of the run, as a dialog's pick does; an id not on the list is refused.
/// "recent:remove" {id} takes an entry off the list.
class RecentPlugin final : public platform::Plugin {
public:
    RecentPlugin(std::shared_ptr<RecentWorkspaces> list, std::shared_ptr<platform::FileScope> scope)
        : m_list(std::move(list)), m_scope(std::move(scope)) {}
    std::string_view name() const override { return "recent"; }
    void initialize(platform::PluginContext& context) override;

private:
    std::shared_ptr<RecentWorkspaces> m_list;
    std::shared_ptr<platform::FileScope> m_scope;
};

/// The text that refuses an id not on the list.
inline constexpr const char* not_on_recent_list_text = "this workspace is not on the recent list";

/// `path`'s folder for display: the home folder (`home`) shortened to "~".
std::string display_folder(const std::string& path, const std::string& home);

}  // namespace quor
