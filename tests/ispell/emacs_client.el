;;; emacs_client.el --- Emacs's ispell and flyspell, in batch mode, over lexigard-ispell.
;;
;; Each command below checks a file as a user would and prints what Emacs made of it, one
;; finding a line, for tests/ispell/clients_test.cc to compare.  The keys a user would type at
;; ispell's prompt are queued in `unread-command-events'; the words ispell asks about are noted
;; as its command loop is entered.

(require 'ispell)
(require 'flyspell)

(setq ispell-program-name "lexigard-ispell")
(setq ispell-silently-savep t)

(defvar lexigard-asked nil "The words ispell's prompt was shown for, last first.")

(advice-add 'ispell-command-loop :before
            (lambda (_miss _guess word _start _end) (push word lexigard-asked)))

(defun lexigard-say (label &rest words)
  "Print LABEL and WORDS on a line of their own."
  (princ (concat label (mapconcat (lambda (w) (concat " " w)) words "") "\n")))

(defun lexigard-say-asked ()
  (apply #'lexigard-say "asked:" (reverse lexigard-asked))
  (setq lexigard-asked nil))

(defun lexigard-ispell-word (file)
  "ispell-word on each word of FILE's first line, leaving each word as it is."
  (find-file file)
  (goto-char (point-min))
  (while (re-search-forward "[[:alpha:]]+" (line-end-position) t)
    (let ((word (match-string 0)))
      (goto-char (match-beginning 0))
      (setq unread-command-events (list ?\s))
      (let ((result (ispell-word)))
        (lexigard-say (if (member word lexigard-asked) "incorrect:" "correct:") word
                      (format "%S" result)))
      (setq unread-command-events nil)
      (forward-word)))
  (lexigard-say "buffer:" (buffer-substring-no-properties (point-min) (line-end-position))))

(defun lexigard-flyspell-buffer (file)
  "flyspell-buffer over FILE; prints the words it marks, in the order of the buffer."
  (find-file file)
  (flyspell-buffer)
  (let (marked)
    (dolist (o (overlays-in (point-min) (point-max)))
      (when (overlay-get o 'flyspell-overlay)
        (push (cons (overlay-start o)
                    (buffer-substring-no-properties (overlay-start o) (overlay-end o)))
              marked)))
    (apply #'lexigard-say "marked:"
           (mapcar #'cdr (sort marked (lambda (a b) (< (car a) (car b))))))))

(defun lexigard-ispell-buffer (file personal &rest keys)
  "ispell-buffer over FILE with the personal list PERSONAL, KEYS typed at its prompts."
  (setq ispell-personal-dictionary personal)
  (find-file file)
  (setq unread-command-events keys)
  (ispell-buffer)
  (lexigard-say-asked)
  ;; ispell-word on a word lexigard knows waits for its answer, which comes after the save that
  ;; ispell-buffer asked for last; Emacs ends the process as it exits.
  (goto-char (point-min))
  (ispell-word)
  (lexigard-say "keys left:" (format "%S" unread-command-events)))

;;; emacs_client.el ends here
