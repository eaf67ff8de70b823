import { AlertTriangle, ArrowLeft, ExternalLink, RefreshCw, WifiOff, Zap } from "lucide-react";

const CARDS = [
  {
    icon: RefreshCw,
    title: "Senkronizasyon",
    text: "Webdeki tüm verileriniz Hub ile anlık senkronize kalır.",
  },
  {
    icon: Zap,
    title: "Performans",
    text: "Hub üzerinde daha akıcı bir deneyim için çalışmalarımız sürüyor.",
  },
  {
    icon: WifiOff,
    title: "Çevrimdışı",
    text: "Yakında bu modülleri internetiniz olmasa bile kullanabileceksiniz.",
  },
];

export function WorkshopComingSoon({
  workshopName,
  onBack,
  websiteUrl,
}: {
  workshopName: string;
  onBack: () => void;
  websiteUrl: string;
}) {
  return (
    <div data-testid="workshop-coming-soon" className="mx-auto max-w-3xl space-y-8">
      <button
        type="button"
        onClick={onBack}
        className="inline-flex items-center gap-2 rounded-full bg-white/5 px-4 py-2 text-sm font-semibold text-white hover:bg-white/10"
      >
        <ArrowLeft className="h-4 w-4" /> Geri Dön
      </button>
      <div className="flex flex-col items-center gap-4 text-center">
        <AlertTriangle className="h-12 w-12 text-amber-400" />
        <h1 className="text-3xl font-black text-white">
          {workshopName} <span className="text-white/40">Modülü</span>
        </h1>
        <p className="max-w-xl text-sm text-kavrin-text-dark">
          Bu modül şu anda Kavrin Hub için optimize ediliyor. Projeniz üzerindeki çalışmalarınıza
          kesintisiz devam etmek için şimdilik websitesini kullanabilirsiniz.
        </p>
        <a
          href={websiteUrl}
          target="_blank"
          rel="noopener noreferrer"
          className="inline-flex items-center gap-2 rounded-xl bg-kavrin-purple-bright px-5 py-3 text-sm font-bold text-white hover:bg-kavrin-purple-bright/80"
        >
          Websitesine Git <ExternalLink className="h-4 w-4" />
        </a>
      </div>
      <div className="grid gap-4 xl:grid-cols-3">
        {CARDS.map(({ icon: Icon, title, text }) => (
          <div key={title} className="rounded-2xl border border-white/5 bg-white/[0.03] p-4">
            <Icon className="mb-2 h-5 w-5 text-purple-300" />
            <div className="font-bold text-white">{title}</div>
            <p className="text-xs text-kavrin-text-dark">{text}</p>
          </div>
        ))}
      </div>
    </div>
  );
}
