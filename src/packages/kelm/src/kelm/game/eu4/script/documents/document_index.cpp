#include "kelm/game/eu4/script/documents/document_index.h"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <utility>

#include "kelm/game/eu4/script/build_semantic_index.h"
#include "kelm/game/eu4/script/path_order.h"

namespace kelm::game::eu4::script::documents {

namespace {

using model::semantic::DocumentRecord;
using model::semantic::SemanticIndex;

// The lists of the non-script documents, gathered in document order before the script files
// are indexed, and appended after.
struct Gathered {
  std::vector<DocumentRecord> documents;
  std::vector<model::semantic::LocalisationDefinition> localisation_definitions;
  std::vector<model::semantic::LocalisationDuplicate> localisation_duplicates;
  std::vector<model::semantic::CsvRow> csv_rows;
  std::vector<model::semantic::JsonProperty> json_properties;
  std::vector<model::semantic::ParseIssue> parse_issues;
};

// Copies the records of `from` to the end of `to`, or moves them when `from` may be taken: then
// a `to` that holds no storage yet takes `from`'s whole, and otherwise `from`'s storage is freed
// at once, so the records are not held twice while the rest is gathered.
template <typename From, typename T>
void take(From&& from, std::vector<T>& to) {
  if constexpr (std::is_rvalue_reference_v<From&&>) {
    if (to.capacity() == 0) {
      to = std::move(from);
    } else {
      to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    }
    std::vector<T>().swap(from);
  } else {
    to.insert(to.end(), from.begin(), from.end());
  }
}

// Sizes the gathered lists once, for all documents.
void reserve_gathered(const auto& documents, Gathered& gathered) {
  std::size_t definitions = 0, duplicates = 0, rows = 0, properties = 0, issues = 0;
  for (const TextDocument& document : documents) {
    std::visit(
        [&]<typename Alternative>(const Alternative& alternative) {
          if constexpr (std::is_same_v<Alternative, LocalisationDocument>) {
            definitions += alternative.definitions.size();
            duplicates += alternative.duplicates.size();
            issues += alternative.issues.size();
          } else if constexpr (std::is_same_v<Alternative, CsvDocument>) {
            rows += alternative.rows.size();
            issues += alternative.issues.size();
          } else if constexpr (std::is_same_v<Alternative, JsonDocument>) {
            properties += alternative.properties.size();
            issues += alternative.issues.size();
          }
        },
        document);
  }
  gathered.documents.reserve(documents.size());
  gathered.localisation_definitions.reserve(definitions);
  gathered.localisation_duplicates.reserve(duplicates);
  gathered.csv_rows.reserve(rows);
  gathered.json_properties.reserve(properties);
  gathered.parse_issues.reserve(issues);
}

template <typename Document>
void gather(Document&& document, std::vector<ParsedScriptFile>& files, Gathered& gathered) {
  gathered.documents.push_back(DocumentRecord{model::semantic::Text(document_mod_id(document)),
                                              model::semantic::Text(document_relative_path(document)),
                                              model::semantic::parse_ok(document_issues(document)),
                                              document_family(document)});
  std::visit(
      [&]<typename Alternative>(Alternative&& alternative) {
        using Kind = std::remove_cvref_t<Alternative>;
        if constexpr (std::is_same_v<Kind, ParsedScriptFile>) {
          files.push_back(std::forward<Alternative>(alternative));
        } else if constexpr (std::is_same_v<Kind, LocalisationDocument>) {
          take(std::forward<Alternative>(alternative).definitions, gathered.localisation_definitions);
          take(std::forward<Alternative>(alternative).duplicates, gathered.localisation_duplicates);
          take(std::forward<Alternative>(alternative).issues, gathered.parse_issues);
        } else if constexpr (std::is_same_v<Kind, CsvDocument>) {
          take(std::forward<Alternative>(alternative).rows, gathered.csv_rows);
          take(std::forward<Alternative>(alternative).issues, gathered.parse_issues);
        } else {
          take(std::forward<Alternative>(alternative).properties, gathered.json_properties);
          take(std::forward<Alternative>(alternative).issues, gathered.parse_issues);
        }
      },
      std::forward<Document>(document));
}

// A script file's record is written twice, by its walk and by the gathering; the sort brings
// the two together and the de-duplication keeps one.
void sort_document_records(std::vector<DocumentRecord>& records) {
  std::stable_sort(records.begin(), records.end(), [](const DocumentRecord& a, const DocumentRecord& b) {
    if (const auto by_path = compare_path_components(a.path, b.path); by_path != 0) return by_path < 0;
    return a.mod_id < b.mod_id;
  });
  records.erase(std::unique(records.begin(), records.end()), records.end());
}

template <typename Documents>
SemanticIndex build_from(Documents&& documents) {
  std::vector<ParsedScriptFile> files;
  Gathered gathered;
  reserve_gathered(documents, gathered);
  for (auto& document : documents) {
    if constexpr (std::is_rvalue_reference_v<Documents&&>) {
      gather(std::move(document), files, gathered);
    } else {
      gather(document, files, gathered);
    }
  }
  // The files are this function's own copies (or moved out of the documents), so the index
  // builder may release each one once it is walked.
  SemanticIndex index = build_semantic_index(std::move(files));
  take(std::move(gathered.documents), index.documents);
  take(std::move(gathered.localisation_definitions), index.localisation_definitions);
  take(std::move(gathered.localisation_duplicates), index.localisation_duplicates);
  take(std::move(gathered.csv_rows), index.csv_rows);
  take(std::move(gathered.json_properties), index.json_properties);
  take(std::move(gathered.parse_issues), index.parse_issues);
  sort_document_records(index.documents);
  return index;
}

}  // namespace

SemanticIndex build_semantic_index_from_documents(const std::vector<TextDocument>& documents) {
  return build_from(documents);
}

SemanticIndex build_semantic_index_from_owned_documents(std::vector<TextDocument>&& documents) {
  SemanticIndex index = build_from(std::move(documents));
  documents.clear();
  return index;
}

}  // namespace kelm::game::eu4::script::documents
