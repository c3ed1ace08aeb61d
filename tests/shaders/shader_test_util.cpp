/*
 * Translates assembled guest programs into GLSL for the tests and hands that text to outside
 * command-line tools. A test fills a register file, optionally a fetch shader and the pixel input
 * table, then calls one of the translate functions. These return a heap-allocated Translation that
 * owns the resulting shader and a copy of its source. The text can then go to the validator or the
 * reflection dump, which write it to a temporary directory and run child processes there.
 */
#include "shaders/shader_test_util.h"

#include <filesystem>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace ks::test {
// Returns the object itself so that calls can be chained. The group is moved into the list because
// it owns its attribute array through a unique_ptr.
FetchShader& FetchShader::attribute(LatteVertexFetchAttrib a) {
  // One group per attribute; each group owns a copy of its attribute.
  LatteVertexFetchGroup g{};
  g.bufferIndex = a.bufferIndex;
  g.attributeCount = 1;
  g.flags = LATTE_FETCH_GROUP_PER_VERTEX;
  g.attributes = std::make_unique<LatteVertexFetchAttrib[]>(1);
  g.attributes[0] = a;
  fetch.mainGroups.push_back(std::move(g));
  return *this;
}

LatteVertexFetchAttrib attrib(u8 semantic, u32 dataFormat, u8 numberFormat, u8 isSigned, u32 endianSwap, u8 buffer,
                              std::array<u8, 4> sel) {
  LatteVertexFetchAttrib a{};
  a.bufferIndex = buffer;
  a.semanticId = semantic;
  a.dataFormat = dataFormat;
  a.numberFormat = numberFormat;
  a.isSigned = isSigned;
  a.endianSwap = endianSwap;
  for (int i = 0; i < 4; i++) a.dstSel[i] = sel[i];
  a.instanceStep = -1;
  return a;
}

// Works on the translator's own table, not a copy. Clearing it first keeps entries of an earlier
// call from surviving behind a shorter list.
void set_ps_inputs(const std::vector<u32>& semantics, bool flat) {
  LatteShaderPSInputTable* table = LatteShader_GetPSInputTable();
  *table = LatteShaderPSInputTable{};
  for (u32 id : semantics) table->import[table->count++] = {id, static_cast<u8>(flat), 0};
}

namespace {
// Common tail of the three translate functions. The Translation takes over the shader here and
// frees it in its destructor; the text stays empty if there is no shader or no source.
std::unique_ptr<Translation> finish(std::unique_ptr<Translation> t) {
  t->shader = t->output.shader;
  if (t->shader && t->shader->glslSource) t->text = std::string(t->shader->glslSource->view());
  return t;
}
}  // namespace

std::unique_ptr<Translation> translate_ps(const std::vector<u32>& program, const Registers& regs, LatteTranslatorOptions options,
                                          u64 hash) {
  auto t = std::make_unique<Translation>();
  t->output.Reset();
  LatteShaderTranslator_TranslatePixelShader(hash, regs.data(), program.data(), static_cast<u32>(program.size() * 4), &options,
                                             &t->output);
  return finish(std::move(t));
}

std::unique_ptr<Translation> translate_vs(const std::vector<u32>& program, const Registers& regs, const FetchShader* fetch,
                                          LatteTranslatorOptions options, u64 hash) {
  auto t = std::make_unique<Translation>();
  t->output.Reset();
  LatteShaderTranslator_TranslateVertexShader(hash, regs.data(), program.data(), static_cast<u32>(program.size() * 4),
                                              fetch ? &fetch->fetch : nullptr, &options, &t->output);
  return finish(std::move(t));
}

// Sizes go to the translator in bytes, so word counts are multiplied by 4. A null copy program is
// passed as a null pointer with size 0.
std::unique_ptr<Translation> translate_gs(const std::vector<u32>& program, const std::vector<u32>* copy, const Registers& regs,
                                          u32 vertexRingCount, LatteTranslatorOptions options, u64 hash) {
  auto t = std::make_unique<Translation>();
  t->output.Reset();
  LatteShaderTranslator_TranslateGeometryShader(hash, regs.data(), program.data(), static_cast<u32>(program.size() * 4),
                                                copy ? copy->data() : nullptr, copy ? static_cast<u32>(copy->size() * 4) : 0,
                                                vertexRingCount, &options, &t->output);
  return finish(std::move(t));
}

// The file extension tells glslang which stage to compile. The second tool runs only if the first
// succeeded, as it reads the shader.spv written by it.
std::string validate_glsl(const std::string& text, const std::string& stage) {
  TempDir dir;
  std::filesystem::path source = dir / ("shader." + stage);
  write_text(source, text);
  ChildOptions o;
  o.args = {"-V", "--target-env", "vulkan1.1", "-o", (dir / "shader.spv").string(), source.string()};
  o.cwd = dir.path();
  ChildResult r = run_child("/usr/bin/glslangValidator", o);
  if (r.exit_code != 0) return "glslangValidator: " + r.out + r.err;
  ChildOptions v;
  v.args = {"--target-env", "vulkan1.1", (dir / "shader.spv").string()};
  v.cwd = dir.path();
  ChildResult s = run_child("/usr/bin/spirv-val", v);
  if (s.exit_code != 0) return "spirv-val: " + s.out + s.err;
  return {};
}

// The exit code is not looked at, so for text that does not compile the result holds whatever the
// tool printed.
std::string reflect_glsl(const std::string& text, const std::string& stage) {
  TempDir dir;
  std::filesystem::path source = dir / ("shader." + stage);
  write_text(source, text);
  ChildOptions o;
  o.args = {"-V", "--target-env", "vulkan1.1", "-q", "-o", (dir / "shader.spv").string(), source.string()};
  o.cwd = dir.path();
  ChildResult r = run_child("/usr/bin/glslangValidator", o);
  return r.out;
}

// Counts matches that do not overlap: "aa" occurs once in "aaa", because the search resumes after
// the whole match. The needle must not be empty, or the search would never advance.
size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + needle.size())) n++;
  return n;
}
}  // namespace ks::test
