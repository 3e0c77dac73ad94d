// The completion scripts (completion.h): the tree is read once into commands, options
// and arguments with the kind of value each takes, and each shell's script is written
// from that, so the three scripts cannot disagree with each other or with --help.

#include "cli/completion.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kestrel::cli {
namespace {

// What a value completes to: a file, a folder, nothing (a number, a hash) or one of
// the words of the option's list.
struct Value {
  // The default matters: ValueOf sets a kind only when a rule matches, so an unrecognised name
  // stays a file.
  enum Kind { kFile, kDir, kNone, kWords } kind = kFile;
  std::string name;
  // Filled from the option's list; holding even one word makes the kind kWords, whatever the name
  // is.
  std::vector<std::string> words;
};

// An option with its names as typed, dashes included. Without takes_value it is a flag, and value
// keeps its defaults and is not read.
struct Opt {
  std::vector<std::string> names;  // "-h", "--help"
  std::string help;
  bool takes_value = false;
  bool repeats = false;
  Value value;
};

// A positional argument. It has no name of its own on the line, so its index in Command::args is
// its position, and that order must be kept.
struct Arg {
  std::string help;
  bool required = false;
  bool repeats = false;
  Value value;
};

// A copy of one node of the tree, owning its subcommands by value, so the writers need nothing
// from CLI::App once Read returns.
struct Command {
  std::vector<std::string> path;  // empty for kestrel-cli itself
  std::string help;
  std::vector<Opt> opts;
  std::vector<Arg> args;
  std::vector<Command> subs;

  // The path as one string: {"db", "show"} gives "db show", and the top gives "". The bash and
  // fish scripts rebuild this same string from the words on the line and look it up in their
  // tables, so both sides must join with a single space.
  std::string Key() const {
    std::string key;
    for (const std::string& word : path) key += (key.empty() ? "" : " ") + word;
    return key;
  }
};

// The words of a list validator's description, "{png,bmp}"; none without one.
std::vector<std::string> ListWords(const std::string& type_name) {
  std::vector<std::string> words;
  const std::size_t open = type_name.find('{');
  // When '{' is missing, open is npos and this search gives npos as well, so the one test below
  // covers both.
  const std::size_t close = type_name.find('}', open);
  if (open == std::string::npos || close == std::string::npos) return words;
  std::string word;
  // The loop includes the closing brace so that the last word is stored too: in "{png,bmp}" the
  // comma stores png and the brace stores bmp. Spaces are dropped and empty words skipped, so "{}"
  // gives no words.
  for (std::size_t i = open + 1; i <= close; ++i) {
    if (type_name[i] == ',' || i == close) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else if (type_name[i] != ' ') {
      word += type_name[i];
    }
  }
  return words;
}

// A value is known by the name help gives it: DIR and SRC are folders, numbers, banks,
// hashes and FIELD=VALUE are typed, and anything else names a file (as the shells do
// by default).
Value ValueOf(const CLI::Option& opt) {
  Value value;
  const std::string type = opt.get_type_name();
  // An option's type name can carry its validators after a colon, and only the part before it is
  // the name: "KB:{16,32}" gives KB. Without a colon, find returns npos and substr keeps the whole
  // text.
  value.name = opt.get_positional() ? opt.get_name() : type.substr(0, type.find(':'));
  if (value.name.empty()) value.name = "VALUE";
  value.words = ListWords(type);
  static const std::set<std::string> typed = {"KB",   "N",     "STEP",  "FIELD=VALUE",
                                              "BANK", "BEGIN", "END",   "HASH",
                                              "INT",  "UINT",  "FLOAT", "NUMBER"};
  // The order decides: a word list wins over the name, so a KB with a list completes to its sizes,
  // while a plain KB is typed and completes to nothing. DIR may stand anywhere in the name, but
  // the others must match exactly.
  if (!value.words.empty())
    value.kind = Value::kWords;
  else if (value.name.find("DIR") != std::string::npos || value.name == "SRC")
    value.kind = Value::kDir;
  else if (typed.count(value.name) != 0)
    value.kind = Value::kNone;
  return value;
}

// Reads one command and, by recursion, those below it. The path is passed down because it is made
// of the names of the parents.
Command Read(const CLI::App& app, std::vector<std::string> path) {
  Command command;
  command.path = std::move(path);
  command.help = app.get_description();
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_group().empty()) continue;  // hidden
    if (opt->get_positional()) {
      Arg arg;
      arg.help = opt->get_description();
      arg.required = opt->get_required();
      arg.repeats = opt->get_items_expected_max() > 1;
      arg.value = ValueOf(*opt);
      command.args.push_back(arg);
      continue;
    }
    Opt o;
    // CLI11 keeps the names without their dashes, so they are put back here. Short names come
    // first, and the writers keep that order.
    for (const std::string& name : opt->get_snames()) o.names.push_back("-" + name);
    for (const std::string& name : opt->get_lnames()) o.names.push_back("--" + name);
    if (o.names.empty()) continue;
    o.help = opt->get_description();
    // An option that expects no items, or whose type has size zero, takes no following word.
    o.takes_value = opt->get_expected_max() > 0 && opt->get_type_size() != 0;
    // The policy is tested as well as the item count: csv's --db takes one item each time it is
    // given, so its count is 1, yet take_all lets it be given again.
    o.repeats =
        o.takes_value && (opt->get_items_expected_max() > 1 ||
                          opt->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll);
    if (o.takes_value) o.value = ValueOf(*opt);
    command.opts.push_back(o);
  }
  // The filter accepts everything because get_subcommands without one returns just the subcommands
  // that were parsed, not those defined.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    // Hidden, as for options; the commands below it are left out with it.
    if (sub->get_group().empty()) continue;
    std::vector<std::string> sub_path = command.path;
    sub_path.push_back(sub->get_name());
    command.subs.push_back(Read(*sub, sub_path));
  }
  return command;
}

// Visits the parent before its children.
void EachCommand(const Command& command, const std::function<void(const Command&)>& visit) {
  visit(command);
  for (const Command& sub : command.subs) EachCommand(sub, visit);
}

// `text` between single quotes, for bash, zsh and fish alike.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    // A single quote cannot stand inside single quotes, so the string is closed, an escaped quote
    // added and the string reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// fish takes \' within single quotes, not the '\'' of the others.
std::string FishQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    // Backslash is an escape within fish's single quotes too, so it is doubled.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string Joined(const std::vector<std::string>& words, const char* between) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : between) + word;
  return out;
}

// The bash script's word for a kind of value: file, dir, none or =WORD,WORD.
std::string BashKind(const Value& value) {
  switch (value.kind) {
    case Value::kFile:
      return "file";
    case Value::kDir:
      return "dir";
    case Value::kNone:
      return "none";
    case Value::kWords:
      // The leading = keeps a list apart from the plain kinds, even if a word in it is "file".
      // Commas join the words because the argument table separates its entries with spaces;
      // _kestrel_cli_fill turns them back into spaces.
      return "=" + Joined(value.words, ",");
  }
  return "file";
}

// Writes four lookup functions from the tree, then the fixed code that calls them. Each lookup
// leaves its answer in REPLY, which _kestrel_cli declares local, so the function names and answer
// formats here must agree with that fixed text.
void WriteBash(const Command& top, std::ostream& out) {
  out << "# bash completion for kestrel-cli, written by `kestrel-cli --completion bash` from\n"
         "# its command tree.\n\n";
  out << "# The commands under command $1 (words joined by spaces, '' at the top).\n"
         "_kestrel_cli_subs() {\n  case $1 in\n";
  EachCommand(top, [&](const Command& c) {
    // A command without subcommands falls to the default branch, and the empty answer sends the
    // script on to its arguments.
    if (c.subs.empty()) return;
    std::vector<std::string> names;
    for (const Command& sub : c.subs) names.push_back(sub.path.back());
    out << "    " << Quoted(c.Key()) << ") REPLY=" << Quoted(Joined(names, " ")) << " ;;\n";
  });
  out << "    *) REPLY='' ;;\n  esac\n}\n\n";

  out << "# The options of command $1.\n_kestrel_cli_opts() {\n  case $1 in\n";
  EachCommand(top, [&](const Command& c) {
    std::vector<std::string> names;
    for (const Opt& opt : c.opts) names.insert(names.end(), opt.names.begin(), opt.names.end());
    out << "    " << Quoted(c.Key()) << ") REPLY=" << Quoted(Joined(names, " ")) << " ;;\n";
  });
  out << "    *) REPLY='' ;;\n  esac\n}\n\n";

  out << "# What option $2 of command $1 takes: file, dir, none or =WORD,WORD; '' for a flag.\n"
         "_kestrel_cli_value() {\n  case $1/$2 in\n";
  EachCommand(top, [&](const Command& c) {
    for (const Opt& opt : c.opts) {
      if (!opt.takes_value) continue;
      // One branch for each spelling, such as 'csv/--db'. Flags have none, so their answer is
      // empty and the script does not take the next word as their value.
      for (const std::string& name : opt.names)
        out << "    " << Quoted(c.Key() + "/" + name) << ") REPLY=" << Quoted(BashKind(opt.value))
            << " ;;\n";
    }
  });
  out << "    *) REPLY='' ;;\n  esac\n}\n\n";

  out << "# What the arguments of command $1 take, in order; a last one ending in ... repeats.\n"
         "_kestrel_cli_args() {\n  case $1 in\n";
  EachCommand(top, [&](const Command& c) {
    if (c.args.empty()) return;
    std::vector<std::string> kinds;
    // For csv this gives "dir file", from DIR and OUT. The script removes the trailing dots before
    // it uses the kind.
    for (const Arg& arg : c.args) kinds.push_back(BashKind(arg.value) + (arg.repeats ? "..." : ""));
    out << "    " << Quoted(c.Key()) << ") REPLY=" << Quoted(Joined(kinds, " ")) << " ;;\n";
  });
  out << "    *) REPLY='' ;;\n  esac\n}\n\n";

  // For "kestrel-cli csv --db x.db roms" followed by a new word, csv extends path, --db sets want
  // to file, x.db clears it and roms raises n to 1, so the second argument kind is used. Command
  // words count only while n is 0; after that, a word that equals a command's name is an argument.
  out << R"(# COMPREPLY for word $2 as a value of kind $1.
_kestrel_cli_fill() {
  case $1 in
    file) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- "$2") ;;
    dir) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- "$2") ;;
    none) COMPREPLY=() ;;
    =*) local words=${1#=}; mapfile -t COMPREPLY < <(compgen -W "${words//,/ }" -- "$2") ;;
  esac
}

_kestrel_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} path='' n=0 i w want='' REPLY
  # The command words, the option values and the arguments before the word completed.
  for ((i = 1; i < COMP_CWORD; i++)); do
    w=${COMP_WORDS[i]}
    [[ $w == = ]] && continue  # --opt=VALUE, split at = by bash
    if [[ -n $want ]]; then want=''; continue; fi
    case $w in
      -*=*) ;;
      -?*) _kestrel_cli_value "$path" "$w"; want=$REPLY ;;
      *)
        _kestrel_cli_subs "$path"
        if ((n == 0)) && [[ " $REPLY " == *" $w "* ]]; then
          path=${path:+$path }$w
        else
          n=$((n + 1))
        fi ;;
    esac
  done
  [[ $cur == = ]] && cur=''
  COMPREPLY=()
  if [[ -n $want ]]; then
    _kestrel_cli_fill "$want" "$cur"
  elif [[ $cur == -* ]]; then
    _kestrel_cli_opts "$path"
    mapfile -t COMPREPLY < <(compgen -W "$REPLY" -- "$cur")
  else
    _kestrel_cli_subs "$path"
    if ((n == 0)) && [[ -n $REPLY ]]; then
      mapfile -t COMPREPLY < <(compgen -W "$REPLY" -- "$cur")
      return
    fi
    _kestrel_cli_args "$path"
    local kinds=($REPLY) kind=''
    if ((n < ${#kinds[@]})); then
      kind=${kinds[n]}
    elif ((${#kinds[@]} > 0)) && [[ ${kinds[-1]} == *... ]]; then
      kind=${kinds[-1]}
    fi
    [[ -n $kind ]] && _kestrel_cli_fill "${kind%...}" "$cur"
  fi
  return 0
}
complete -F _kestrel_cli kestrel-cli
)";
}

// zsh: one function per command, named after its path.
std::string ZshFunction(const Command& c) {
  // {"db", "show"} gives _kestrel-cli__db__show, and the empty path gives _kestrel-cli, the
  // function that WriteZsh calls at the end.
  std::string name = "_kestrel-cli";
  for (const std::string& word : c.path) name += "__" + word;
  return name;
}

// `text` with the characters _arguments gives a meaning to (`specials`) escaped.
std::string ZshText(const std::string& text, std::string_view specials = "[]\\") {
  std::string out;
  for (const char c : text) {
    if (specials.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// A colon separates the fields of a specification and ends the name in a _describe entry, so one
// inside a name must be escaped.
std::string ZshName(const std::string& name) {
  return ZshText(name, ":\\");
}

std::string ZshAction(const Value& value) {
  switch (value.kind) {
    case Value::kFile:
      return "_files";
    case Value::kDir:
      return "_files -/";
    case Value::kNone:
      // For _arguments, an action of a single space shows the value's name but offers no matches.
      return " ";
    case Value::kWords:
      return "(" + Joined(value.words, " ") + ")";
  }
  return "_files";
}

// Subcommands are written first, each as its own function, and the parent calls them by name.
void WriteZshCommand(const Command& c, std::ostream& out) {
  for (const Command& sub : c.subs) WriteZshCommand(sub, out);
  out << ZshFunction(c) << "() {\n";
  // The ->command and ->args actions below report through these variables, and -C lets _arguments
  // change curcontext. A command without subcommands uses no states and needs neither.
  if (!c.subs.empty())
    out << "  local curcontext=$curcontext state state_descr line\n  typeset -A opt_args\n";
  out << "  _arguments -s -S" << (c.subs.empty() ? "" : " -C");
  for (const Opt& opt : c.opts) {
    const std::string argument =
        "[" + ZshText(opt.help) + "]" +
        (opt.takes_value ? ":" + ZshName(opt.value.name) + ":" + ZshAction(opt.value) : "");
    out << " \\\n    ";
    // Without the star, _arguments stops offering an option once it is on the line.
    if (opt.repeats) out << "'*'";
    // With several names the braces stay outside the quotes, so that zsh expands
    // {-h,--help}'[...]' into one specification for each name.
    if (opt.names.size() == 1)
      out << Quoted(opt.names.front() + argument);
    else
      out << "{" << Joined(opt.names, ",") << "}" << Quoted(argument);
  }
  if (!c.subs.empty()) {
    // The two colons after the star narrow the words to the remaining arguments, so the
    // subcommand's function sees its own name as the first word. $line[1] holds the command
    // chosen.
    out << " \\\n    '1: :->command' \\\n    '*:: :->args'\n";
    out << "  case $state in\n    command)\n      local -a commands=(";
    for (const Command& sub : c.subs)
      out << "\n        " << Quoted(ZshName(sub.path.back()) + ":" + sub.help);
    out << ")\n      _describe -t commands command commands ;;\n    args)\n      case $line[1] "
           "in\n";
    for (const Command& sub : c.subs)
      out << "        " << Quoted(sub.path.back()) << ") " << ZshFunction(sub) << " ;;\n";
    out << "      esac ;;\n  esac\n}\n\n";
    return;
  }
  // zsh counts positions from 1, hence i + 1: csv gets '1:DIR:_files -/' and '2:OUT:_files'. A
  // second colon after the number marks an optional argument, and a repeating one takes a star
  // instead of a number.
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    const Arg& arg = c.args[i];
    const std::string rest = ZshName(arg.value.name) + ":" + ZshAction(arg.value);
    out << " \\\n    ";
    if (arg.repeats)
      out << Quoted("*:" + rest);
    else
      out << Quoted(std::to_string(i + 1) + (arg.required ? ":" : "::") + rest);
  }
  out << "\n}\n\n";
}

// The #compdef line must stay first, since compinit reads it to tie the file to the command. The
// file is loaded as a function body, so the last line makes the first completion work as well as
// define the functions.
void WriteZsh(const Command& top, std::ostream& out) {
  out << "#compdef kestrel-cli\n"
         "# zsh completion for kestrel-cli, written by `kestrel-cli --completion zsh` from its\n"
         "# command tree.\n\n";
  WriteZshCommand(top, out);
  out << "_kestrel-cli \"$@\"\n";
}

// The script turns file completion off for the whole program, so a file value needs -F to bring it
// back. -r requires a value, and -x does so while keeping files out.
std::string FishValue(const Value& value) {
  switch (value.kind) {
    case Value::kFile:
      return " -r -F";
    case Value::kDir:
      return " -x -a '(__fish_complete_directories (commandline -ct))'";
    case Value::kNone:
      return " -x";
    case Value::kWords:
      return " -x -a " + FishQuoted(Joined(value.words, " "));
  }
  return " -r -F";
}

void WriteFish(const Command& top, std::ostream& out) {
  out << "# fish completion for kestrel-cli, written by `kestrel-cli --completion fish` from\n"
         "# its command tree.\n\n";
  out << "# The commands under command $argv[1] (words joined by spaces, '' at the top).\n"
         "function __kestrel_cli_subs\n    switch $argv[1]\n";
  EachCommand(top, [&](const Command& c) {
    if (c.subs.empty()) return;
    std::vector<std::string> names;
    for (const Command& sub : c.subs) names.push_back(sub.path.back());
    out << "        case " << FishQuoted(c.Key()) << "\n            printf '%s\\n' "
        << Joined(names, " ") << "\n";
  });
  out << "    end\nend\n\n";
  out << R"(# The command words on the line so far.
function __kestrel_cli_path
    set -l path ''
    for w in (commandline -opc)[2..-1]
        string match -q -- '-*' $w; and continue
        contains -- $w (__kestrel_cli_subs $path); or break
        set path (string trim -- "$path $w")
    end
    echo $path
end

function __kestrel_cli_at
    set -l path (__kestrel_cli_path)
    test "$path" = "$argv[1]"
end

complete -c kestrel-cli -f
)";
  EachCommand(top, [&](const Command& c) {
    // Quoted twice: the key is an argument within the condition, which is itself one argument of
    // complete. For csv this gives '__kestrel_cli_at \'csv\''.
    const std::string at = " -n " + FishQuoted("__kestrel_cli_at " + FishQuoted(c.Key()));
    for (const Command& sub : c.subs)
      out << "complete -c kestrel-cli" << at << " -a " << FishQuoted(sub.path.back()) << " -d "
          << FishQuoted(sub.help) << "\n";
    for (const Opt& opt : c.opts) {
      out << "complete -c kestrel-cli" << at;
      // fish wants names without dashes: --db becomes -l db, and -h becomes -s h.
      for (const std::string& name : opt.names)
        out << (name.rfind("--", 0) == 0 ? " -l " + name.substr(2) : " -s " + name.substr(1));
      out << " -d " << FishQuoted(opt.help) << (opt.takes_value ? FishValue(opt.value) : "")
          << "\n";
    }
    // fish does not count arguments: the files when any argument is a file, else the
    // folders, else the words.
    const auto any = [&](Value::Kind kind) {
      return std::any_of(c.args.begin(), c.args.end(),
                         [&](const Arg& arg) { return arg.value.kind == kind; });
    };
    if (any(Value::kFile)) {
      out << "complete -c kestrel-cli" << at << " -F\n";
    } else if (any(Value::kDir)) {
      out << "complete -c kestrel-cli" << at
          << " -a '(__fish_complete_directories (commandline -ct))'\n";
    } else {
      // Word lists are offered together, whatever the argument's position; typed values add no
      // line.
      for (const Arg& arg : c.args)
        if (arg.value.kind == Value::kWords)
          out << "complete -c kestrel-cli" << at << " -a "
              << FishQuoted(Joined(arg.value.words, " ")) << "\n";
    }
  });
}

}  // namespace

// An unknown shell gives false with nothing written to out, so the caller can still report it
// cleanly.
bool WriteCompletion(const CLI::App& app, std::string_view shell, std::ostream& out) {
  const Command top = Read(app, {});
  if (shell == "bash")
    WriteBash(top, out);
  else if (shell == "zsh")
    WriteZsh(top, out);
  else if (shell == "fish")
    WriteFish(top, out);
  else
    return false;
  return true;
}

}  // namespace kestrel::cli
