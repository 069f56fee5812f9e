import { Attachment, QwFile, QwImage, readAttachment, readImageSize, readText } from "@quendelworth/jazz-schema";
import { NodeViewWrapper, type ReactNodeViewProps } from "@tiptap/react";
import { useAccount, useCoState, Image } from "jazz-tools/react";
import { loadImage } from "jazz-tools/media";
import {
  Download,
  File,
  FileArchive,
  FileAudio,
  FileCode,
  FileSpreadsheet,
  FileText,
  FileType,
  ZoomIn,
  ZoomOut,
  Maximize2,
} from "lucide-react";
import { motion, useMotionValue } from "motion/react";
import { useCallback, useEffect, useRef, useState, type ComponentType } from "react";
import { ItemErrorBoundary, Notice, Spinner } from "@/components/feedback";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { downloadFile } from "@/lib/download";
import { reportErrorToUser } from "@/logging";

export const ZOOM_STEP = 0.25;
export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 3;
export const DRAG_LIMIT = 300;
export const MIN_DOWNLOAD_BUSY_MS = 1000;

export const zoomIn = (zoom: number) => Math.min(ZOOM_MAX, zoom + ZOOM_STEP);
export const zoomOut = (zoom: number) => Math.max(ZOOM_MIN, zoom - ZOOM_STEP);

function Busy({ children }: { children: string }) {
  return (
    <div className="my-2 flex items-center gap-2 text-sm text-muted-foreground">
      <Spinner className="h-4 w-4" />
      <span>{children}</span>
    </div>
  );
}

/** The icon of a file by its stored content type; the first match wins. */
export function getFileIcon(fileContentType: unknown): ComponentType<{ className?: string }> {
  const type = readText(fileContentType);
  if (!type) return File;
  if (type.includes("pdf")) return FileType;
  if (["spreadsheet", "excel", "csv"].some((t) => type.includes(t))) return FileSpreadsheet;
  if (["zip", "compress", "archive"].some((t) => type.includes(t))) return FileArchive;
  if (type.includes("audio")) return FileAudio;
  if (["code", "json", "xml"].some((t) => type.includes(t))) return FileCode;
  if (type.includes("text")) return FileText;
  return File;
}

export function FileRenderer({ fileId }: { fileId: string }) {
  const file = useCoState(QwFile, fileId);
  const [busy, setBusy] = useState(false);

  if (!file.$isLoaded) return <Busy>Loading file...</Busy>;
  const { fileName, fileContentType } = readAttachment(file);
  const Icon = getFileIcon(fileContentType);

  const download = async () => {
    setBusy(true);
    const shortest = new Promise((resolve) => setTimeout(resolve, MIN_DOWNLOAD_BUSY_MS));
    try {
      const loaded = await QwFile.load(fileId, { resolve: { content: true } });
      const blob = loaded.$isLoaded ? loaded.content.toBlob() : undefined;
      if (!blob) throw new Error("Could not load file content");
      await downloadFile({ fileName, content: blob });
      await shortest;
    } catch (error) {
      reportErrorToUser("Failed to download file")(error);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="my-2 flex items-center gap-2 rounded-md border px-3 py-2" data-testid="file-attachment">
      <Icon className="h-5 w-5 shrink-0 text-muted-foreground" />
      <span className="min-w-0 flex-1 truncate text-sm">{fileName}</span>
      <Button variant="outline" size="sm" disabled={busy} onClick={() => void download()}>
        {busy ? <Spinner className="h-4 w-4" /> : <Download className="h-4 w-4" />}
        Download
      </Button>
    </div>
  );
}

export function ImageRenderer({ imageId }: { imageId: string }) {
  const record = useCoState(QwImage, imageId, { resolve: { content: true } });
  const account = useAccount();
  const [open, setOpen] = useState(false);
  const [zoom, setZoom] = useState(1);
  const [fullUrl, setFullUrl] = useState<string | null>(null);
  const fullUrlRef = useRef<string | null>(null);
  const frame = useRef<HTMLDivElement>(null);
  const x = useMotionValue(0);
  const y = useMotionValue(0);

  useEffect(
    () => () => {
      if (fullUrlRef.current) URL.revokeObjectURL(fullUrlRef.current);
    },
    [],
  );

  const contentId = record.$isLoaded ? record.content.$jazz.id : null;
  const loadFull = useCallback(async () => {
    if (fullUrlRef.current || !account.$isLoaded || !contentId) return;
    const full = await loadImage(contentId);
    const blob = full?.image.toBlob();
    if (!blob) return;
    if (fullUrlRef.current) URL.revokeObjectURL(fullUrlRef.current);
    fullUrlRef.current = URL.createObjectURL(blob);
    setFullUrl(fullUrlRef.current);
  }, [account.$isLoaded, contentId]);

  // a record can arrive before its image's size does (a reload while the upload syncs): shown as loading
  const size = record.$isLoaded ? readImageSize(record.content.originalSize) : null;
  if (!record.$isLoaded || !size) return <Busy>Loading image...</Busy>;
  const [width, height] = size;
  const { fileName } = readAttachment(record);
  const onOpenChange = (next: boolean) => {
    setOpen(next);
    if (next) {
      loadFull().catch(reportErrorToUser("Failed to load the full image"));
    } else {
      setZoom(1);
      x.set(0);
      y.set(0);
    }
  };

  return (
    <div ref={frame} className="group relative my-2 inline-block max-w-full">
      <Image
        imageId={record.content.$jazz.id}
        width={400}
        height={Math.round((400 * height) / Math.max(1, width))}
        loading="lazy"
        alt={fileName}
        className="rounded-md"
      />
      <button
        type="button"
        aria-label="Zoom image"
        onClick={() => onOpenChange(true)}
        className="absolute right-2 top-2 hidden rounded-full bg-black/60 p-1.5 text-white group-hover:block"
      >
        <Maximize2 className="h-4 w-4" />
      </button>
      <div className="mt-1 flex max-w-[400px] items-center gap-1 text-xs text-muted-foreground">
        <File className="h-3 w-3 shrink-0" />
        <span className="truncate">{fileName}</span>
      </div>
      <Dialog open={open} onOpenChange={onOpenChange}>
        <DialogContent
          className="flex h-[90vh] w-[90vw] max-w-none flex-col"
          // the button shows only under the pointer and cannot keep the keyboard: it goes back to the editor
          onCloseAutoFocus={(event) => {
            event.preventDefault();
            frame.current?.closest<HTMLElement>("[contenteditable=true]")?.focus({ preventScroll: true });
          }}
        >
          <DialogTitle className="sr-only">{fileName}</DialogTitle>
          <DialogDescription className="sr-only">{`Zoomed view of file ${fileName}`}</DialogDescription>
          <div className="flex items-center gap-2">
            <Button variant="outline" size="icon" aria-label="Zoom out" onClick={() => setZoom(zoomOut)}>
              <ZoomOut className="h-4 w-4" />
            </Button>
            <span className="w-12 text-center text-sm tabular-nums">{Math.round(zoom * 100)}%</span>
            <Button variant="outline" size="icon" aria-label="Zoom in" onClick={() => setZoom(zoomIn)}>
              <ZoomIn className="h-4 w-4" />
            </Button>
          </div>
          <div className="flex min-h-0 flex-1 items-center justify-center overflow-hidden">
            {fullUrl ? (
              <motion.img
                src={fullUrl}
                alt={fileName}
                className="max-h-full max-w-full object-contain"
                style={{ x, y }}
                animate={{ scale: zoom }}
                drag={zoom > 1}
                dragConstraints={{ left: -DRAG_LIMIT, right: DRAG_LIMIT, top: -DRAG_LIMIT, bottom: DRAG_LIMIT }}
                dragElastic={0.1}
              />
            ) : (
              <Busy>Loading full image...</Busy>
            )}
          </div>
        </DialogContent>
      </Dialog>
    </div>
  );
}

export function AttachmentRenderer({ attachmentId }: { attachmentId: string }) {
  const attachment = useCoState(Attachment, attachmentId);
  if (!attachment.$isLoaded) {
    return attachment.$jazz.loadingState === "loading" ? <Busy>Locating file...</Busy> : <Notice tone="yellow">File not found</Notice>;
  }
  return attachment.kind === "image" ? <ImageRenderer imageId={attachmentId} /> : <FileRenderer fileId={attachmentId} />;
}

/** The node view of a file atom. */
export function DisplyFile({ node }: ReactNodeViewProps) {
  const fileId = typeof node.attrs.fileid === "string" ? node.attrs.fileid : "";
  return (
    <NodeViewWrapper contentEditable={false} data-fileid={fileId}>
      {fileId ? (
        <ItemErrorBoundary what="file">
          <AttachmentRenderer attachmentId={fileId} />
        </ItemErrorBoundary>
      ) : (
        <Notice tone="red">Something went wrong! The file id is invalid</Notice>
      )}
    </NodeViewWrapper>
  );
}
