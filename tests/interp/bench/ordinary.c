/* Ordinary compiled C for the interpreter benchmark: a linked list sorted by merge sort, a
 * CRC-32 over a buffer, an integer matrix multiply and a state machine with a switch, each
 * round over data the previous round left, folded into one result. Freestanding: the same
 * object runs in the interpreter (packed into an RPX) and, linked with bench_main.c, under
 * qemu-ppc. */
typedef unsigned u32;

struct node {
  struct node* next;
  u32 key;
};

enum { kNodes = 256, kBytes = 1024, kDim = 12, kText = 512 };
static struct node nodes[kNodes];
static unsigned char bytes[kBytes];
static u32 crc_table[256];
static int ma[kDim][kDim], mb[kDim][kDim], mc[kDim][kDim];
static unsigned char text[kText];
static u32 seed = 12345;

/* A linear congruential step modulo 2^32. The lowest bits of such a sequence repeat after very few
   steps, so the shift drops eight of them. */
static u32 next_random(void) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 8;
}

/* Relinks the nodes without allocating. The stack node head spares a special case for the first
   link, and <= takes from a on equal keys, which keeps the sort stable. */
static struct node* merge(struct node* a, struct node* b) {
  struct node head;
  struct node* tail = &head;
  while (a && b) {
    if (a->key <= b->key) {
      tail->next = a;
      a = a->next;
    } else {
      tail->next = b;
      b = b->next;
    }
    tail = tail->next;
  }
  tail->next = a ? a : b;
  return head.next;
}

static struct node* sort_list(struct node* list) {
  struct node *slow, *fast, *second;
  if (!list || !list->next) return list;
  slow = list;
  /* Starting one node ahead makes slow stop at the end of the first half: two nodes split 1 and 1,
     three split 2 and 1. Both halves are non-empty, so the recursion ends. */
  fast = list->next;
  while (fast && fast->next) {
    slow = slow->next;
    fast = fast->next->next;
  }
  second = slow->next;
  slow->next = 0;
  return merge(sort_list(list), sort_list(second));
}

static u32 list_round(void) {
  struct node* list = 0;
  u32 i, sum = 0;
  for (i = 0; i < kNodes; ++i) {
    nodes[i].key = next_random() & 0xFFFF;
    nodes[i].next = list;
    list = &nodes[i];
  }
  list = sort_list(list);
  /* The multiplier and the position i make the sum depend on the order of the keys, not just on
     their values. */
  for (i = 0; list; list = list->next, ++i) sum = sum * 31 + list->key + i;
  return sum;
}

static void crc_init(void) {
  u32 i, k;
  for (i = 0; i < 256; ++i) {
    u32 c = i;
    for (k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[i] = c;
  }
}

static u32 crc_round(u32 salt) {
  u32 i, crc = 0xFFFFFFFFu;
  for (i = 0; i < kBytes; ++i) bytes[i] = (unsigned char)(bytes[i] + salt + i);
  for (i = 0; i < kBytes; ++i) crc = crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

/* Entries of ma lie in -8..7 and of mb in -7..8, so a sum of 12 products stays within 768 either
   way and int cannot overflow. */
static u32 matrix_round(u32 salt) {
  int i, j, k;
  u32 sum = 0;
  for (i = 0; i < kDim; ++i)
    for (j = 0; j < kDim; ++j) {
      ma[i][j] = (int)((salt + i * 7 + j) & 15) - 8;
      mb[i][j] = (int)((salt ^ (i * 3 + j * 5)) & 15) - 7;
    }
  for (i = 0; i < kDim; ++i)
    for (j = 0; j < kDim; ++j) {
      int s = 0;
      for (k = 0; k < kDim; ++k) s += ma[i][k] * mb[k][j];
      mc[i][j] = s;
    }
  for (i = 0; i < kDim; ++i)
    for (j = 0; j < kDim; ++j) sum = sum * 17 + (u32)mc[i][j];
  return sum;
}

/* Counts words, numbers and quoted strings of a text, one character at a time. */
enum state { kSpace, kWord, kNumber, kQuote, kEscape };
static u32 machine_round(u32 salt) {
  /* Exactly 16 characters before the terminator, so the mask 15 below reaches each of them and
     never the terminator. */
  static const char alphabet[] = "ab1 2\"c\\d\" e9 ,x";
  u32 i, words = 0, numbers = 0, quotes = 0, escapes = 0;
  enum state s = kSpace;
  for (i = 0; i < kText; ++i) text[i] = (unsigned char)alphabet[(next_random() ^ salt) & 15];
  for (i = 0; i < kText; ++i) {
    const unsigned char ch = text[i];
    switch (s) {
      case kSpace:
        if (ch == '"') s = kQuote, ++quotes;
        else if (ch >= '0' && ch <= '9') s = kNumber, ++numbers;
        else if (ch >= 'a' && ch <= 'z') s = kWord, ++words;
        break;
      case kWord:
        if (ch == ' ' || ch == ',') s = kSpace;
        else if (ch == '"') s = kQuote, ++quotes;
        break;
      case kNumber:
        if (ch == ' ' || ch == ',') s = kSpace;
        else if (ch >= 'a' && ch <= 'z') s = kWord, ++words;
        break;
      case kQuote:
        if (ch == '\\') s = kEscape, ++escapes;
        else if (ch == '"') s = kSpace;
        break;
      case kEscape:
        s = kQuote;
        break;
    }
  }
  /* Three words, two numbers, one quote and no escapes give 0x00010203. */
  return words | numbers << 8 | quotes << 16 | escapes << 24;
}

/* The benchmark enters the program at the start of .text, so this function must be linked first
   there. */
__attribute__((section(".text.entry"))) u32 ordinary_run(u32 rounds) {
  u32 r, result = 0;
  /* Seed and bytes carry over between rounds; resetting both makes the result depend on rounds
     alone. */
  seed = 12345;
  for (r = 0; r < kBytes; ++r) bytes[r] = 0;
  crc_init();
  for (r = 0; r < rounds; ++r) {
    result = result * 3 + list_round();
    result ^= crc_round(r);
    result += matrix_round(r);
    result ^= machine_round(r) << (r & 7);
  }
  return result;
}
