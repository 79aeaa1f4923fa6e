/*
 * Owning handles for yyjson documents and heap texts, so every early return
 * frees what it must.
 */
#pragma once
#include <cstdlib>
#include <memory>

#include <yyjson.h>

struct vt_doc_free {
  void operator()(yyjson_doc *d) const { yyjson_doc_free(d); }
};
struct vt_mut_doc_free {
  void operator()(yyjson_mut_doc *d) const { yyjson_mut_doc_free(d); }
};
struct vt_heap_free {
  void operator()(void *p) const { free(p); }
};

using vt_doc_ptr = std::unique_ptr<yyjson_doc, vt_doc_free>;
using vt_mut_doc_ptr = std::unique_ptr<yyjson_mut_doc, vt_mut_doc_free>;
using vt_heap_text = std::unique_ptr<char, vt_heap_free>;
