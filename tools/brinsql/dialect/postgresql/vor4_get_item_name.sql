CREATE OR REPLACE FUNCTION vor4_get_item_name(qsid numeric)
  RETURNS varchar
  LANGUAGE plpgsql STABLE
  SET search_path FROM CURRENT
AS $body$
-- ==========================================================================================
-- vor4_get_item_name
-- Decodes the dimension and measure item lists of one query statistics row into its item key:
-- entries "identifier,code" joined by full stops, the dimensions first (code always 0), then
-- the measures with their aggregate codes, e.g. "100000,0.100005,1".
-- A list is the hexadecimal text of its eight raw columns, cut into chunks of ten digits
-- (five bytes). A chunk holds the item identifier in its upper 33 bits and, for a measure, the
-- aggregate in its lower seven bits. A chunk of zeros is empty and skipped; the tenth empty
-- chunk of a list ends that list.
-- The key holds at most 1999 characters of entries; when an entry does not fit, "*" is
-- appended and decoding stops. A missing row or a row without items gives null.
--
-- The raw columns are bit strings on this server. A column's bytes are its bits, eight to a
-- byte, the most significant bit first, so that the value written as X'0000C35000' holds the
-- five bytes 00 00 C3 50 00; vor4_standin.rawtohex() writes them as hexadecimal digits (a last
-- byte of fewer than eight bits is filled with zero bits). An empty or null column adds nothing.
-- The table is named without its schema and found through the search path in force when the
-- function was created (the repository owner's schema), as the native function finds it in its
-- own schema whoever calls it.
-- ==========================================================================================
DECLARE
	hex_list	text;
	chunk	text;
	chunk_value	bigint;
	low_bits	integer;
	item_id	integer;	-- identifiers run up to 2147483647; a larger one fails as out of range
	agg_code	integer;
	key_entry	text;
	item_key	text;
	pos	integer;
	empty_chunks	integer;
	key_full	boolean := false;
BEGIN
	item_key := NULL;

	-- list 1 holds the dimensions, list 2 the measures
	FOR list_no IN 1 .. 2 LOOP
		EXIT WHEN key_full;

		-- a missing row leaves the list empty
		hex_list := NULL;
		IF list_no = 1 THEN
			SELECT concat(vor4_standin.rawtohex(qs_dbmp0), vor4_standin.rawtohex(qs_dbmp1),
					vor4_standin.rawtohex(qs_dbmp2), vor4_standin.rawtohex(qs_dbmp3),
					vor4_standin.rawtohex(qs_dbmp4), vor4_standin.rawtohex(qs_dbmp5),
					vor4_standin.rawtohex(qs_dbmp6), vor4_standin.rawtohex(qs_dbmp7))
				INTO hex_list
				FROM vor4_qpp_stats
				WHERE qs_id = qsid;
		ELSE
			SELECT concat(vor4_standin.rawtohex(qs_mbmp0), vor4_standin.rawtohex(qs_mbmp1),
					vor4_standin.rawtohex(qs_mbmp2), vor4_standin.rawtohex(qs_mbmp3),
					vor4_standin.rawtohex(qs_mbmp4), vor4_standin.rawtohex(qs_mbmp5),
					vor4_standin.rawtohex(qs_mbmp6), vor4_standin.rawtohex(qs_mbmp7))
				INTO hex_list
				FROM vor4_qpp_stats
				WHERE qs_id = qsid;
		END IF;

		empty_chunks := 0;	-- counted over the whole list, never reset
		pos := 0;
		LOOP
			pos := pos + 10;
			EXIT WHEN pos = 4090;	-- at most 408 chunks per list

			-- the chunk of ten digits that ends at pos; beyond the end of the list it is empty
			chunk := coalesce(substr(hex_list, pos - 9, 10), '');
			IF chunk <> '' AND chunk <> '0000000000' THEN
				chunk_value := ('x' || lpad(chunk, 16, '0'))::bit(64)::bigint;
				item_id := chunk_value / 128;

				IF list_no = 1 THEN
					agg_code := 0;	-- dimensions carry no aggregate
				ELSE
					-- lower seven bits: high part a = L div 16, low part n = L mod 16; the halves
					-- are rounded away from zero, as numeric round() does
					low_bits := chunk_value % 128;
					IF low_bits / 16 = 0 THEN
						agg_code := round((low_bits % 16) / 2.0);
					ELSE
						agg_code := round((low_bits / 16 - 2) * 8 + (low_bits % 16) / 2.0);
					END IF;
				END IF;

				key_entry := item_id::text || ',' || agg_code::text;
				IF item_key IS NULL THEN
					item_key := key_entry;
				ELSIF length(item_key) + 1 + length(key_entry) > 1999 THEN
					-- the entry does not fit: mark the key as cut and stop decoding
					item_key := item_key || '*';
					key_full := true;
					EXIT;
				ELSE
					item_key := item_key || '.' || key_entry;
				END IF;
			ELSE
				empty_chunks := empty_chunks + 1;
				EXIT WHEN empty_chunks = 10;
			END IF;
		END LOOP;
	END LOOP;

	RETURN item_key;
END
$body$
