// Stand-in for a packer or sealer of the resource folder ("Kavrin Packer.exe",
// "GameMakerKavrin.exe") on platforms where the real ones do not run: it prints what it was
// given, one line each, and changes nothing. Exit status 0 with the one expected argument,
// 2 otherwise.
#include <sys/stat.h>

#include <cstdio>

int main(int argc, char** argv) {
  std::printf("%s (yer tutucu) başladı\n", KAVRIN_STANDIN_NAME);
  std::printf("Argüman sayısı: %d\n", argc - 1);
  for (int i = 1; i < argc; ++i) std::printf("Argüman %d: %s\n", i, argv[i]);
  if (argc == 2) {
    struct stat st {};
    std::printf("Oyun dosyası %s\n", ::stat(argv[1], &st) == 0 ? "bulundu" : "bulunamadı");
  }
  std::printf("Hiçbir dosya değiştirilmedi.\n");
  return argc == 2 ? 0 : 2;
}
