// The game search's two faces: the overlay asking the user to start the game, and the prompt
// asking whether the found one is right.
import { Gamepad2, Search } from "lucide-react";
import type { GameDetectedPayload } from "./install.ts";
import { Overlay } from "../../components/Overlay.tsx";

export function GameSearchOverlay({
  onPick,
  onCancel,
}: {
  onPick: () => void;
  onCancel: () => void;
}) {
  return (
    // Over the body and footer, never the header with its close button; it scrolls on a short
    // window instead of cutting its buttons off.
    <div
      data-testid="game-search"
      className="absolute inset-0 z-20 flex flex-col overflow-y-auto bg-black/85 p-4 text-center backdrop-blur"
    >
      <div className="m-auto flex flex-col items-center gap-3">
        <Search className="animate-pulse text-kavrin-purple-bright" size={48} />
        <h3 className="text-2xl font-black tracking-widest text-white">OYUN ARANIYOR...</h3>
        <p className="text-sm text-zinc-300">Lütfen kurulum yapmak istediğiniz oyunu başlatın.</p>
        <p className="text-xs text-zinc-500">Kavrin oyunu otomatik olarak algılayacaktır.</p>
        <div className="my-2 flex w-48 items-center gap-3 text-xs text-zinc-500">
          <span className="h-px flex-1 bg-white/10" />
          veya
          <span className="h-px flex-1 bg-white/10" />
        </div>
        <button
          type="button"
          onClick={onPick}
          className="rounded-lg bg-white/10 px-5 py-2 text-sm font-bold text-white"
        >
          Oyunu Manuel Seç
        </button>
        <button type="button" onClick={onCancel} className="text-xs text-zinc-400">
          İptal Et
        </button>
      </div>
    </div>
  );
}

export function GameDetectedPrompt({
  game,
  onNo,
  onYes,
}: {
  game: GameDetectedPayload;
  onNo: () => void;
  onYes: () => void;
}) {
  return (
    <Overlay
      layer="prompt"
      centered
      role="alertdialog"
      aria-label="Oyun Algılandı!"
      className="bg-black/90 p-4"
    >
      <div className="max-h-full w-full max-w-md overflow-y-auto rounded-2xl border border-kavrin-purple-bright/40 bg-zinc-950 p-6 text-center">
        <Gamepad2 className="mx-auto text-kavrin-purple-bright" size={40} />
        <h3 className="mt-3 text-xl font-black text-white">Oyun Algılandı!</h3>
        <p className="mt-2 font-bold text-zinc-200">{game.name}</p>
        <p className="mt-1 break-all font-mono text-[11px] text-zinc-500">{game.path}</p>
        <div className="mt-5 flex gap-3">
          <button
            type="button"
            onClick={onNo}
            className="flex-1 rounded-lg bg-white/10 py-2 text-sm text-zinc-200"
          >
            Hayır, Bu Değil
          </button>
          <button
            type="button"
            onClick={onYes}
            className="flex-1 rounded-lg bg-kavrin-purple-bright py-2 text-sm font-bold text-white"
          >
            Evet, Kur
          </button>
        </div>
      </div>
    </Overlay>
  );
}
