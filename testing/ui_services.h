// Services for tests that answer the layer's questions and record what was asked.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog_service.h"
#include "platform/ui/help_service.h"
#include "platform/ui/shell_service.h"

namespace ui::test {

struct RecordingDialogs : TDialogService {
  struct Box { std::string text, caption; uint32_t flags; };
  struct Query { std::string caption, prompt, value; };
  std::vector<Box> boxes;
  std::vector<Box> exceptions;
  std::deque<int> answers;   // message box answers, IDOK when none left
  std::vector<Query> queries;   // the input boxes asked, with the value they were given
  std::deque<std::optional<std::string>> typed;   // input box answers: a text is OK, nullopt cancels; cancel when none left
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override {
    queries.push_back({caption, prompt, value});
    if (typed.empty()) return false;
    const std::optional<std::string> answer = typed.front();
    typed.pop_front();
    if (!answer) return false;
    value = *answer;
    return true;
  }
  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override {
    boxes.push_back({text, caption, flags});
    if (answers.empty()) return IDOK;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  void ShowException(const std::string& message, const std::string& title) override {
    exceptions.push_back({message, title, 0});
  }
};

struct RecordingShell : TShellService {
  std::vector<std::string> opened;
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
};

struct RecordingHelp : THelpService {
  std::string file;
  std::vector<int> contexts;
  void SetHelpFile(const std::string& f) override { file = f; }
  bool Context(int context) override {
    contexts.push_back(context);
    return true;
  }
};

}  // namespace ui::test
