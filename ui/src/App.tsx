// The start screen until the application frame lands: it only shows that the page is up.
export default function App() {
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-6 bg-kavrin-dark bg-grid-pattern text-kavrin-text-light">
      <img
        src="/logo.jpg"
        alt="Kavrin Logo"
        className="h-32 w-auto select-none"
        draggable={false}
      />
      <h1 className="text-3xl font-bold tracking-wide">Kavrin</h1>
      <p className="text-kavrin-text-dark">Kavrin masaüstü uygulaması yükleniyor…</p>
    </main>
  );
}
