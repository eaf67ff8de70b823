import type { ReactNode } from "react";
import { BackButton } from "../../components/BackButton.tsx";

function Centred({ children }: { children: ReactNode }) {
  return (
    <div className="flex min-h-[60vh] items-center justify-center px-6 text-center">{children}</div>
  );
}

interface WayBack {
  onBack: () => void;
  backLabel?: string;
}

function Placeholder({
  title,
  detail,
  onBack,
  backLabel,
}: { title: string; detail?: string } & WayBack) {
  return (
    <Centred>
      <div data-testid="screen-placeholder" className="flex flex-col items-center gap-3">
        <h1 className="text-3xl font-black tracking-tight text-white">{title}</h1>
        {detail && <p className="text-sm text-kavrin-text-dark">{detail}</p>}
        <div className="mt-4">
          <BackButton label={backLabel} onClick={onBack} />
        </div>
      </div>
    </Centred>
  );
}

export function LibraryPlaceholder({ onBack }: WayBack) {
  return <Placeholder title="Kütüphaneniz Çok Yakında" onBack={onBack} backLabel="Mağazaya Dön" />;
}

export function SettingsPlaceholder({ onBack }: WayBack) {
  return <Placeholder title="Ayarlar Çok Yakında" onBack={onBack} backLabel="Mağazaya Dön" />;
}

// Stands in for a screen that is still being built.
export function ScreenPlaceholder(props: { title: string; detail?: string } & WayBack) {
  return <Placeholder {...props} />;
}
